/*
 * Appends pointer gestures to actions_ as steps for later playback; arming leaves steps already
 * queued in place.
 */
#include "Launcher.hpp"

namespace Archimedes {

void Launcher::arm(std::string program) {
	program_ = std::move(program);
	state_ = LaunchState::Armed;
}

void Launcher::move_to(int32_t x, int32_t y) {
	// Only the last step is checked, so a move made after a click can't change where that click
	// lands.
	if(!actions_.empty() && actions_.back().type == LaunchAction::Type::MoveTo) {
		actions_.back().a = x;
		actions_.back().b = y;
		return;
	}
	actions_.push_back({LaunchAction::Type::MoveTo, x, y});
}

void Launcher::click(int32_t button) {
	actions_.push_back({LaunchAction::Type::SetButton, button, 1});
	actions_.push_back({LaunchAction::Type::Wait, ClickCycles, 0});
	actions_.push_back({LaunchAction::Type::SetButton, button, 0});
}

void Launcher::double_click(int32_t button) {
	click(button);
	// click ends on the release, with no wait after it.
	actions_.push_back({LaunchAction::Type::Wait, ClickCycles, 0});
	click(button);
}

} // namespace Archimedes
