#pragma once

// Canvas items that draw with theme colours inherit this. When the theme changes, the main
// window walks the scene, finds every item that is a ThemedItem (dynamic_cast) and calls
// update_theme(); the item re-reads its colours from theme_manager() and calls update() on
// itself as needed. The window repaints the scene afterwards.
namespace orvane {

class ThemedItem {
public:
    virtual ~ThemedItem() = default;
    virtual void update_theme() = 0;
};

} // namespace orvane
