#pragma once
// One archived run together with its note's index row, as the windows list it (the notes
// library publishes these, newest first). Its identity is the run's id.
#include "store/NoteStore.hpp"

namespace tovi::app {

using ActivityEntry = tovi::NoteRunPair;

} // namespace tovi::app
