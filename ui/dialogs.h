#pragma once

#include <QAction>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <Qt>
#include <exception>
#include <functional>

class QLineEdit;
class QWidget;

// The program's message and question dialogs. Each call creates its dialog owned by
// `owner`, shows it modally and destroys it before returning.

// One OK button; Enter, Esc, F4, Y and N all close it.
void messageBox(const QString& message, QWidget* owner);
// true only for Yes (button, F4 or Y). Enter at once answers No.
bool confirmYesNo(const QString& question, QWidget* owner);
// Yellow on red, for destructive operations; true only for Yes (button or F4).
// Enter at once answers Yes.
bool confirmWarning(const QString& warning, QWidget* owner);
// Tells the user what is wrong with what was typed in box (message), then takes the user back
// to the box with its text selected, ready to be corrected.
void refuseTyped(QLineEdit* box, const QString& message, QWidget* owner);
// One line of text. Blank input is refused silently. text changes only when confirmed.
bool askText(const QString& prompt, QString& text, QWidget* owner);

// The busy cursor while the program works, restored however the work ends (or at restore()).
class BusyCursor {
public:
    explicit BusyCursor(Qt::CursorShape shape = Qt::WaitCursor);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void restore();

private:
    bool active_ = true;
};

// What the error box says about an exception: its message (the program's own are Chinese),
// or for a storage fault a Chinese sentence around the engine's words.
QString exceptionText(const std::exception& error);
// Whether a text holds Chinese (the program's own messages do, a library's English ones not).
bool hasChineseText(const QString& text);
// What it says about an exception that is not a std::exception.
QString unknownErrorText();
// The error box for an exception, owned by the active window.
void showException(const QString& text);
// Runs the handler of a user action (a key, a button, a menu entry). An exception it raises
// ends the action and is shown in the error box: none crosses Qt's signal and slot machinery.
void runAction(const std::function<void()>& handler);
// Connects a signal of sender to a handler of a window (a member function or a lambda) through
// runAction, so that nothing the handler raises crosses Qt's signal and slot machinery.
template <class Sender, class Signal, class Window>
void connectAction(Sender* sender, Signal signal, Window* window, void (Window::*handler)()) {
    QObject::connect(sender, signal, window,
                     [window, handler] { runAction([window, handler] { (window->*handler)(); }); });
}
template <class Sender, class Signal>
void connectAction(Sender* sender, Signal signal, QObject* context, std::function<void()> handler) {
    QObject::connect(sender, signal, context,
                     [handler = std::move(handler)] { runAction(handler); });
}

// A key of a window: an action with the shortcut `key` that works wherever the focus is inside
// window, added to it and named objectName (when given). The caption is what a button bound to
// it shows.
QAction* addKeyAction(QWidget* window, const char* objectName, const QString& caption,
                      const QKeySequence& key);
// The same, running handler (a member function of the window or a lambda) through runAction.
template <class Window, class Handler>
QAction* addKeyAction(Window* window, const char* objectName, const QString& caption,
                      const QKeySequence& key, Handler handler) {
    QAction* action = addKeyAction(window, objectName, caption, key);
    connectAction(action, &QAction::triggered, window, handler);
    return action;
}
