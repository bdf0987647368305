#pragma once
// What a program started by this process inherits of its descriptors: only 0-2. Run in the child
// between fork and exec (QProcess's child-process modifier), so async-signal-safe throughout.
// Descriptors from 3 up are marked close-on-exec, not closed: QProcess's own start-report pipe
// must stay open until exec, or a program that cannot start would read as one that exited.
class QProcess;

namespace tovi::app {

// Marks every descriptor from 3 up close-on-exec (close_range; /proc/self/fd where that is missing).
void markDescriptorsCloseOnExecInChild();
// The way without close_range, on its own.
void markDescriptorsCloseOnExecOneByOneForTesting();

// Sets `process` to start its program with only descriptors 0-2 (its only child-process modifier).
void inheritOnlyStandardDescriptors(QProcess& process);

} // namespace tovi::app
