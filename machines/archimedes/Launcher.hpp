#pragma once

// The program launcher: starts the application that media analysis chose on a disc, as a user would,
// by working the desktop with the mouse.
//
// It is told of every genuine SWI the guest makes (the machine's filter_software_interrupt), follows
// the desktop's window, icon and menu calls in their parameter blocks, and queues pointer actions that
// the machine plays back through its mouse, one step every 20 ms of machine time. The desktop is
// driven in four steps:
//
//	Armed		a window opens whose block word 2 is 0xEFFFFFF0 (the disc's filer window):
//			click at (32, 240); with no program to find, the launch ends here
//	AwaitingWindow	the next window opens: remember where
//	AwaitingIcon	an icon is plotted whose text is the program's name: double-click on it
//	Launched	the program puts an icon on the icon bar (window -1): click button 1 on it;
//			or the program sets a screen mode of its own: the launch ends
//	AwaitingMenu	the menu that button brings up holds only "Info" and "Quit", as a program with
//			no window of its own offers: click its first entry and then the icon again
//	Idle		finished, or never armed
//
// Coordinates are those of the hardware cursor on the display, x right and y down, as the playback
// compares them. Everything here runs on the emulation thread, inside instruction execution.
//
// The machine arms the launcher with the target's program name when it is built with a disk, passes
// every genuine SWI to `observe` from its filter_software_interrupt (which then lets the SWI
// exception follow), and plays `actions` back from the front.
//
// Guest memory is read through the memory controller, word or byte wide, with supervisor rights; a
// word that cannot be read counts as 0, and a byte that cannot be read ends a text. Texts are cut at
// 256 characters and menus at 64 entries, as if an unreadable byte stood there: a guest text in memory
// that reads all ones, or a menu without its last-entry flag, would otherwise never end.

#include <cstdint>
#include <string>
#include <vector>

namespace Archimedes {

enum class LaunchState : int32_t { Armed, AwaitingWindow, AwaitingIcon, Launched, AwaitingMenu, Idle };

struct LaunchAction {
	enum class Type : int32_t {
		MoveTo,    // a = x, b = y: move the pointer there, a step at a time
		SetButton, // a = button, b = 1 pressed, 0 released
		Wait,      // a = cycles of the 24 MHz machine clock
	};
	Type type;
	int32_t a;
	int32_t b;

	bool operator==(const LaunchAction &) const = default;
};

class Launcher {
public:
	// The longest text read from guest memory, and the most menu entries looked at.
	static constexpr size_t TextLimit = 256;
	static constexpr int MenuEntryLimit = 64;

	// A click holds the button for this long, and a double click waits as long between its clicks.
	static constexpr int32_t ClickCycles = 6'000'000;

	// Arms the launcher to look for `program` (which may be empty: then it only opens the disc).
	void arm(std::string program);

	// A genuine SWI with its comment field, R1 as it stands, and the memory controller to read through.
	template <typename MemoryT> void observe(uint32_t comment, uint32_t r1, MemoryT &memory);

	LaunchState state() const { return state_; }

	// The queued actions; the machine plays them from the front and removes them as they finish.
	std::vector<LaunchAction> &actions() { return actions_; }
	const std::vector<LaunchAction> &actions() const { return actions_; }

private:
	LaunchState state_ = LaunchState::Idle;
	std::string program_;
	std::vector<LaunchAction> actions_;

	// Where the filer window opened: its visible area's left edge and top.
	int32_t window_x_ = 0;
	int32_t window_top_ = 0;

	// A move directly after a move replaces it.
	void move_to(int32_t x, int32_t y);
	void click(int32_t button);
	void double_click(int32_t button);

	template <typename MemoryT> static uint32_t read_word(MemoryT &memory, uint32_t address);
	template <typename MemoryT> static std::string read_text(MemoryT &memory, uint32_t address, bool indirect);

	// The parameter block handlers, one per call followed.
	template <typename MemoryT> void open_window(uint32_t block, MemoryT &memory);
	template <typename MemoryT> void plot_icon(uint32_t block, MemoryT &memory);
	template <typename MemoryT> void create_icon(uint32_t block, MemoryT &memory);
	template <typename MemoryT> void create_menu(uint32_t block, MemoryT &memory);
};

// MARK: - Reading the guest.

template <typename MemoryT> uint32_t Launcher::read_word(MemoryT &memory, uint32_t address) {
	uint32_t value = 0;
	memory.template read<uint32_t>(address, value, false);
	return value;
}

// A text ends at its first control character; bit 7 of each character is dropped. An indirected text
// is found through the word at `address`, unless that word can't be read.
template <typename MemoryT> std::string Launcher::read_text(MemoryT &memory, uint32_t address, bool indirect) {
	if(indirect) {
		uint32_t pointer = 0;
		if(memory.template read<uint32_t>(address, pointer, false)) address = pointer;
	}

	std::string text;
	while(text.size() < TextLimit) {
		uint8_t byte = 0;
		if(!memory.template read<uint8_t>(address, byte, false) || byte < 0x20) break;
		text.push_back(char(byte & 0x7f));
		++address;
	}
	return text;
}

// MARK: - The calls followed.

template <typename MemoryT> void Launcher::observe(uint32_t comment, uint32_t r1, MemoryT &memory) {
	if(state_ == LaunchState::Idle) return;

	// Bit 17 asks for errors to be returned rather than raised; the call is the same.
	switch(comment & ~0x2'0000u) {
	case 0x400c5: // a window opens
		open_window(r1, memory);
		break;
	case 0x400e2: // an icon is plotted
		plot_icon(r1, memory);
		break;
	case 0x400c2: // an icon is created
		create_icon(r1, memory);
		break;
	case 0x400d4: // a menu is created
		create_menu(r1, memory);
		break;

	// Calls about the screen mode: a program that takes the screen for itself has started, and puts
	// up no icon-bar menu to follow.
	case 0x3f:
	case 0x65:
	case 0x400e3: // the desktop's own mode change
		if(state_ == LaunchState::Launched) state_ = LaunchState::Idle;
		break;

	default:
		break;
	}
}

template <typename MemoryT> void Launcher::open_window(uint32_t block, MemoryT &memory) {
	if(state_ == LaunchState::Armed) {
		if(read_word(memory, block + 8) != 0xefff'fff0) return;
		move_to(32, 240);
		click(0);
		if(program_.empty()) {
			state_ = LaunchState::Idle;
			return;
		}
		move_to(32, 80);
		state_ = LaunchState::AwaitingWindow;
	} else if(state_ == LaunchState::AwaitingWindow) {
		window_x_ = int32_t(read_word(memory, block + 4));
		window_top_ = int32_t(read_word(memory, block + 16));
		state_ = LaunchState::AwaitingIcon;
	}
}

template <typename MemoryT> void Launcher::plot_icon(uint32_t block, MemoryT &memory) {
	if(state_ != LaunchState::AwaitingIcon) return;

	// Flags bit 0: the icon has text; bit 8: the text is indirected.
	const uint32_t flags = read_word(memory, block + 16);
	if(!(flags & 1) || read_text(memory, block + 20, flags & 0x100) != program_) return;

	// The icon's bounding box, in the window's work-area units, to the cursor's display position.
	// Guest values can be anything: the sums wrap as the 32-bit arithmetic they stand for does.
	const int32_t x0 = int32_t(read_word(memory, block));
	const int32_t y0 = int32_t(read_word(memory, block + 4));
	const int32_t x1 = int32_t(read_word(memory, block + 8));
	const int32_t middle = int32_t(uint32_t(x0) + uint32_t(x1)) / 2;
	const int32_t x = int32_t(uint32_t(middle) + uint32_t(window_x_)) >> 1;
	const int32_t y = 256 - (int32_t(uint32_t(window_top_) + uint32_t(y0) + 24u) >> 2);
	move_to(x, y);
	double_click(0);
	state_ = LaunchState::Launched;
}

template <typename MemoryT> void Launcher::create_icon(uint32_t block, MemoryT &memory) {
	// An icon for window -1 is on the icon bar: bring up its menu.
	if(state_ != LaunchState::Launched || read_word(memory, block) != 0xffff'ffff) return;
	move_to(532, 240);
	click(1);
	state_ = LaunchState::AwaitingMenu;
}

template <typename MemoryT> void Launcher::create_menu(uint32_t block, MemoryT &memory) {
	if(state_ != LaunchState::AwaitingMenu) return;

	// Entries of 24 bytes follow a 28-byte header: flags (bit 7: the last entry), a submenu pointer,
	// icon flags (bit 8: the text is indirected) and the text.
	bool only_info_and_quit = true;
	uint32_t entry = block + 28;
	for(int index = 0; index < MenuEntryLimit; ++index, entry += 24) {
		const uint32_t entry_flags = read_word(memory, entry);
		const uint32_t icon_flags = read_word(memory, entry + 8);
		const std::string text = read_text(memory, entry + 12, icon_flags & 0x100);
		only_info_and_quit &= text == "Info" || text == "Quit";
		if(entry_flags & 0x80) break;
	}

	if(only_info_and_quit) {
		move_to(404, 208);
		click(0);
		move_to(532, 240);
		click(0);
	}
	state_ = LaunchState::Idle;
}

} // namespace Archimedes
