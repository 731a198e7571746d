#pragma once

#include <QString>

namespace dunel::profile {

// A headless command's arguments read: the help asked for, a refusal, or the
// options to run with.
template <typename Options>
struct ParsedCommand {
    enum class Action { Run, Help, Fail };
    Action action = Action::Run;
    Options options;
    // For Fail: one line saying what is wrong.
    QString error;
};

} // namespace dunel::profile
