#pragma once
// StatusProbe over the application's HttpClient. Any thread; answers on the context's thread.
#include "core/ports/StatusProbe.hpp"

namespace tovi::app {

class HttpClient;

class HttpStatusProbe final : public StatusProbe {
public:
    explicit HttpStatusProbe(HttpClient& client);
    void get(const QUrl& url, std::chrono::milliseconds timeout, QObject* context,
             std::function<void(int status)> done) override;

private:
    HttpClient& m_client;
};

} // namespace tovi::app
