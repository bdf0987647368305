#pragma once
// The keep-awake switch as the daemon sees it: a reader and a writer that whoever builds the
// server supplies (or the "tovi.keepAwake" user default of a given store, on when nothing is stored).
// One per server, held by reference. A non-recursive mutex is held around every call of either
// callback, so callbacks run one at a time on the caller's thread; they must be short and must not
// call back into the same bridge.
#include "platform/UserDefaults.hpp"

#include <functional>
#include <mutex>
#include <string_view>

namespace tovi {

class KeepAwakeBridge {
public:
    using Reader = std::function<bool()>;
    using Writer = std::function<void(bool)>;

    static constexpr std::string_view kDefaultsKey = "tovi.keepAwake";

    // An empty reader or writer is replaced by storedFlag() or persistFlag() on `defaults`, which
    // must outlive the bridge.
    KeepAwakeBridge(Reader reader, Writer writer, UserDefaults& defaults);
    explicit KeepAwakeBridge(UserDefaults& defaults);
    // Both callbacks given: no user default is read or written (an empty reader reads as off, an
    // empty writer does nothing).
    KeepAwakeBridge(Reader reader, Writer writer);
    KeepAwakeBridge(const KeepAwakeBridge&) = delete;
    KeepAwakeBridge& operator=(const KeepAwakeBridge&) = delete;

    // Registers the application's own reader and writer, replacing both together; waits for a call
    // in progress, so a call never sees one old and one new callback. (Named install because
    // "register" is a C++ keyword.)
    void install(Reader reader, Writer writer);

    bool isEnabled() const;   // calls the reader under the lock
    void setEnabled(bool on); // calls the writer under the lock

    // The default callbacks. storedFlag is true when the key holds no value; a stored value reads as
    // a boolean (a number is on unless 0; text is on when it starts with Y, T or a non-zero digit).
    static bool storedFlag(UserDefaults& defaults);
    static void persistFlag(bool on, UserDefaults& defaults);

private:
    mutable std::mutex m_mutex;
    Reader m_reader;
    Writer m_writer;
};

} // namespace tovi
