#pragma once
// A response body read from an open file in parts of at most 256 KiB, as the socket drains. It
// owns the descriptor and closes it; a read error fails the body. Runs on the connection's loop.
#include <cstddef>
#include <memory>
#include <string>

#include "http/Connection.hpp"

namespace tovi {

class FileBodySource final : public BodySource {
public:
    static constexpr std::size_t kPartBytes = 262'144;

    explicit FileBodySource(int fd)
        : m_fd(fd)
    {
    }
    ~FileBodySource() override;
    FileBodySource(const FileBodySource&) = delete;
    FileBodySource& operator=(const FileBodySource&) = delete;
    Status read(std::string& out, std::size_t maxBytes) override;

private:
    int m_fd;
};

// Reads a file in 256 KiB parts; owns and closes the descriptor.
std::unique_ptr<BodySource> makeFileBodySource(int fd);

} // namespace tovi
