#pragma once
// The sidebar's update offer, 32 high and as wide as the sidebar's content: a download symbol and
// "Update to <version>" (plain text) on ember, emberHover under the pointer; tool tip "A new
// version is ready to install". GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class ThemedLabel;

class UpdatePill final : public HoverControl {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    UpdatePill(std::function<void()> action, QWidget* parent = nullptr);

    void setVersion(const QString& version);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLabel* m_text = nullptr;
};

} // namespace tovi::app
