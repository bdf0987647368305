#pragma once
// The update window for driver tests: counts how often it was made, presented and hidden.
#include "core/ports/UpdateWindowPort.hpp"

#include <memory>

namespace tovi::app::testing {

struct UpdateWindowCounts {
    int made = 0;
    int presented = 0;
    int hidden = 0;
};

class FakeUpdateWindow final : public UpdateWindowPort {
public:
    explicit FakeUpdateWindow(std::shared_ptr<UpdateWindowCounts> counts)
        : m_counts(std::move(counts))
    {
    }
    void present() override { ++m_counts->presented; }
    void hide() override { ++m_counts->hidden; }

    // A factory whose windows report into `counts`.
    static UpdateWindowFactory factory(std::shared_ptr<UpdateWindowCounts> counts)
    {
        return [counts](UpdateViewModel&) {
            ++counts->made;
            return std::make_unique<FakeUpdateWindow>(counts);
        };
    }

private:
    std::shared_ptr<UpdateWindowCounts> m_counts;
};

} // namespace tovi::app::testing
