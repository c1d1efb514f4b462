#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string>
#include <string_view>

// A text field of a record: the record owns its text, so a record may be kept, copied and
// filled from a window's boxes without anyone keeping the bytes alive for it. Reads as the
// UTF-8 C string it holds (never null), so record texts go wherever a C string does.
class dbText {
public:
    dbText() = default;
    dbText(const char* utf8) : text_(utf8 ? utf8 : "") {}
    dbText(std::string utf8) : text_(std::move(utf8)) {}
    dbText(std::string_view utf8) : text_(utf8) {}
    dbText(const QByteArray& utf8) : text_(utf8.toStdString()) {}
    dbText(const QString& text) : text_(text.toStdString()) {}

    operator const char*() const { return text_.c_str(); }
    const char* c_str() const { return text_.c_str(); }
    const char* data() const { return text_.data(); }
    // The bytes, so QString::fromUtf8 takes a record's text as it takes a C string.
    operator QByteArrayView() const {
        return QByteArrayView(text_.data(), static_cast<qsizetype>(text_.size()));
    }
    const std::string& str() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    QString toQString() const { return QString::fromStdString(text_); }

    friend bool operator==(const dbText& a, const dbText& b) { return a.text_ == b.text_; }
    friend bool operator==(const dbText& a, const char* b) { return a.text_ == (b ? b : ""); }

private:
    std::string text_;
};
