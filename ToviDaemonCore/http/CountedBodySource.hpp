#pragma once
// Wraps a streamed body so it delivers exactly the length its head announced: a source that ends
// short or yields more fails (the connection then closes, so a client never takes a cut body for a
// whole one); a source that grew meanwhile is cut at the announced length.
#include <cstdint>
#include <memory>
#include <string>

#include "http/Connection.hpp"

namespace tovi {

class CountedBodySource final : public BodySource {
public:
    CountedBodySource(std::shared_ptr<BodySource> inner, std::uint64_t expected)
        : m_inner(std::move(inner))
        , m_expected(expected)
    {
    }
    Status read(std::string& out, std::size_t maxBytes) override;

private:
    std::shared_ptr<BodySource> m_inner;
    const std::uint64_t m_expected;
    std::uint64_t m_sent = 0;
};

} // namespace tovi
