#pragma once
// The replies a FakeHttpServer gives, by path: set from the test's thread while the server answers
// on its own; any other path is 404 "not found". Also the bytes of a fake update package.
#include "support/app/FakeHttpServer.hpp"

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <utility>

namespace tovi::app::testing {

class ReplyTable {
public:
    void serve(const QString& path, FakeHttpReply reply)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }

    FakeHttpReply reply(const QString& path) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_replies.find(path);
        return found == m_replies.end() ? FakeHttpReply::text(404, "not found") : found->second;
    }

    // For FakeHttpServer::setHandler; the table must outlive the server's use of it.
    FakeHttpServer::Handler handler() const
    {
        return [this](const FakeHttpRequest& request) { return reply(request.path()); };
    }

private:
    mutable std::mutex m_mutex;
    std::map<QString, FakeHttpReply> m_replies;
};

// `size` bytes of a fake update package in a fixed pattern.
inline QByteArray packageBytes(int size = 300'000)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

} // namespace tovi::app::testing
