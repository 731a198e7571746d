/*
 * Carries a signal from its handler to the Qt event loop through a non-blocking pipe: onSignal()
 * writes the signal's number as one byte, the notifier wakes the loop, and onReadable() empties
 * the pipe and emits stopRequested(). The pipe ends and the saved dispositions sit at namespace
 * scope because a signal handler is given no object to work on, so a second live StopSignals is
 * refused. The constructor opens the pipe before it installs the handlers, and the destructor goes
 * the other way round.
 */
#include "headless/stop_signals.h"

#include "handles/unique_fd.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace dunel::profile {
namespace {

// The pipe's two ends, taken over from pipe2(); the handler only reads the
// write end's number.
capture::UniqueFd readEnd, writeEnd;
struct sigaction previousInt {}, previousTerm {}, previousPipe {};

void onSignal(int number)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Non-blocking: a full pipe already holds a stop request.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd.get(), &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (readEnd.isValid())
        throw std::logic_error("StopSignals: one at a time");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    readEnd = capture::UniqueFd(ends[0]);
    writeEnd = capture::UniqueFd(ends[1]);
    notifier_ = new QSocketNotifier(readEnd.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::onReadable);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe);
}

StopSignals::~StopSignals()
{
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    // Goes before the descriptor it watches is closed; the handlers are already restored, so
    // onSignal() no longer needs the pipe.
    delete notifier_;
    readEnd = {};
    writeEnd = {};
}

int StopSignals::wakeDescriptor() const
{
    return readEnd.get();
}

void StopSignals::onReadable()
{
    unsigned char byte = 0;
    int last = 0;
    // Several waiting signals give one emission with the last number: SIGINT (2), then SIGTERM
    // (15) emits 15.
    while (::read(readEnd.get(), &byte, 1) == 1)
        last = byte;
    if (last != 0)
        emit stopRequested(last);
}

} // namespace dunel::profile
