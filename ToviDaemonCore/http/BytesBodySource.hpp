#pragma once
// A response body already in memory, handed out in the sizes the connection asks for.
#include <memory>
#include <string>

#include "http/Connection.hpp"

namespace tovi {

class BytesBodySource final : public BodySource {
public:
    explicit BytesBodySource(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }
    Status read(std::string& out, std::size_t maxBytes) override;

private:
    std::string m_bytes;
    std::size_t m_offset = 0;
};

// Serves bytes already in memory.
std::unique_ptr<BodySource> makeBytesBodySource(std::string bytes);

} // namespace tovi
