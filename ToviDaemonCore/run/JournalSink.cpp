#include "run/JournalSink.hpp"
