#pragma once

#include <stdexcept>

namespace dunel::radiometry {

// Input the radiometric chain cannot use (a tone curve, a lamp, a response
// that does not fit the profile), with the reason in one line for the user.
class RadiometryError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace dunel::radiometry
