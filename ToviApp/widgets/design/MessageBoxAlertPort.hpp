#pragma once
// The alert port as a modeless QMessageBox: returns at once, answers through the callback on the
// GUI thread, shows the text as plain text (never markup). Closing the window answers the escape
// button, or kNoAnswer when there is none; AlertHandle::close() answers kNoAnswer. GUI thread.
#include "core/ports/AlertPort.hpp"

namespace tovi::app {

class MessageBoxAlertPort final : public AlertPort {
public:
    std::shared_ptr<AlertHandle> show(const AlertSpec& spec, std::function<void(int button)> answer) override;
};

} // namespace tovi::app
