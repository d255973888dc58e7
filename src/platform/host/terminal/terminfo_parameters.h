// The parameters of a terminfo string capability put in: the stack language of its % codes
// (cursor addresses, scroll regions, colours), run on whole-number parameters.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace host {

// `capability` with `parameters` (%p1 .. %p9; the ones not given are 0) put in. Padding marks
// ("$<5>") are left as they stand. The output is bounded, and a malformed string gives what its
// well-formed part gives; the variables (%P, %g) start at 0 on every call.
std::string FormatParameters(std::string_view capability, std::initializer_list<int> parameters);

}  // namespace host
