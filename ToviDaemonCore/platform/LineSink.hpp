#pragma once
// Where the daemon core's lines go besides its own streams. files::logLine writes a line to
// standard error and files::printLine to standard output, as they always do; a program that keeps
// a log of its own (the desktop application) installs one receiver at start and is handed every
// such line with its level. The headless daemon installs none: its streams go to the journal.
#include <functional>
#include <string_view>

namespace tovi {

class LineSink {
public:
    // The level a line's writer gives it: standard-error lines are warnings unless they report a
    // success or a routine fact (information), standard-output lines information, and the lines
    // written for each request or run detail debug.
    enum class Level { debug, info, warn };
    using Receiver = std::function<void(Level level, std::string_view line)>;

    LineSink() = delete;

    // Replaces the receiver (empty: none). Any thread; the receiver may be called from any thread,
    // also while the process exits, and must not write daemon lines itself.
    static void install(Receiver receiver);
    // Hands one line (without its line feed) to the receiver, if any.
    static void forward(Level level, std::string_view line);
};

} // namespace tovi
