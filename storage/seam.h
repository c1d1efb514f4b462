#pragma once

#include <utility>

// A replaceable function of the program (how it opens a file, what the free space is, how the
// process ends, ...) is kept in one place; tests put a recorder or a fixed answer in its place
// through the subsystem's setter. swapSeam is that setter's body: `replacement` takes the
// place, or `standard` when replacement is empty (an empty standard leaves the place empty,
// for a function that has no standard one), and what was there before is returned so a test
// can put it back.
template <class Function>
Function swapSeam(Function& place, Function replacement, Function standard = Function()) {
    Function previous = std::move(place);
    place = replacement ? std::move(replacement) : std::move(standard);
    return previous;
}
