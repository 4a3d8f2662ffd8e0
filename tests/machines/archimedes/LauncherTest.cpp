// The program launcher: SWIs with their parameter blocks in guest memory, against the pointer actions
// queued and the state that follows; and guest memory that never ends a text or a menu.

#include "machines/archimedes/Launcher.hpp"
#include "ARMTestMachine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Archimedes::LaunchAction;
using Archimedes::Launcher;
using Archimedes::LaunchState;
using Type = LaunchAction::Type;

constexpr uint32_t Block = 0x1000;
constexpr uint32_t Text = 0x2000;
constexpr int32_t Click = Launcher::ClickCycles;

const std::vector<LaunchAction> click0 = {{Type::SetButton, 0, 1}, {Type::Wait, Click, 0}, {Type::SetButton, 0, 0}};
const std::vector<LaunchAction> click1 = {{Type::SetButton, 1, 1}, {Type::Wait, Click, 0}, {Type::SetButton, 1, 0}};

std::vector<LaunchAction> join(std::initializer_list<std::vector<LaunchAction>> parts) {
	std::vector<LaunchAction> all;
	for(const auto &part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// Guest memory with the blocks the desktop would pass, and a launcher armed for "!Game".
struct Desktop {
	ARMTest::TestMachine machine;
	ARMTest::TestMemory &memory = machine.memory();
	Launcher launcher;

	explicit Desktop(const std::string &program = "!Game") { launcher.arm(program); }

	void words(uint32_t address, std::initializer_list<uint32_t> values) {
		for(const uint32_t value : values) {
			memory.set_word(address, value);
			address += 4;
		}
	}
	void text(uint32_t address, const std::string &text, uint8_t terminator = 0x0d) {
		for(const char c : text)
			memory.set_byte(address++, uint8_t(c));
		memory.set_byte(address, terminator);
	}

	void call(uint32_t swi) { launcher.observe(swi, Block, memory); }

	// The filer window, the window after it, the program's icon, its icon-bar icon: each call that
	// moves the launch on, with the blocks it reads.
	void open_filer() {
		words(Block, {0, 0, 0xefff'fff0, 0, 0});
		call(0x400c5);
	}
	void open_window() {
		words(Block, {0, 100, 0, 0, 800});
		call(0x400c5);
	}
	void plot_icon(const std::string &name, uint32_t flags = 0x101) {
		words(Block, {200, uint32_t(-300), 400, 0, flags, Text});
		if(flags & 0x100) {
			text(Text, name);
		} else {
			text(Block + 20, name);
		}
		call(0x400e2);
	}
	void create_icon(uint32_t window = 0xffff'ffff) {
		words(Block, {window});
		call(0x400c2);
	}
	// A menu of 24-byte entries after a 28-byte header; the last entry has flag bit 7.
	void create_menu(const std::vector<std::string> &entries) {
		uint32_t entry = Block + 28;
		for(size_t index = 0; index < entries.size(); ++index, entry += 24) {
			words(entry, {index + 1 == entries.size() ? 0x80u : 0u, 0xffff'ffff, 0x0700'0021});
			text(entry + 12, entries[index], 0);
		}
		call(0x400d4);
	}

	void drive_to(LaunchState state) {
		const std::function<void()> steps[] = {[&] { open_filer(); }, [&] { open_window(); },
		                                       [&] { plot_icon("!Game"); }, [&] { create_icon(); },
		                                       [&] {
			                                       create_menu({"Info", "Quit"});
		                                       }};
		for(int step = 0; launcher.state() != state; ++step) {
			ASSERT_LT(step, 5) << "never reached state " << int(state);
			steps[step]();
		}
		launcher.actions().clear();
	}
};

TEST(ArchimedesLauncher, LaunchesAProgramFromItsDisc) {
	Desktop desktop;
	EXPECT_EQ(desktop.launcher.state(), LaunchState::Armed);

	desktop.open_filer();
	EXPECT_EQ(desktop.launcher.state(), LaunchState::AwaitingWindow);
	EXPECT_EQ(desktop.launcher.actions(), join({{{Type::MoveTo, 32, 240}}, click0, {{Type::MoveTo, 32, 80}}}));

	desktop.open_window();
	EXPECT_EQ(desktop.launcher.state(), LaunchState::AwaitingIcon);
	EXPECT_EQ(desktop.launcher.actions().size(), 5u);

	// The icon's middle, (200 + 400) / 2, and the window's left edge 100, halved; its bottom edge -300
	// below the window's top 800, in quarters, up from line 256. The move replaces the one queued last.
	desktop.plot_icon("!Game");
	EXPECT_EQ(desktop.launcher.state(), LaunchState::Launched);
	EXPECT_EQ(
	    desktop.launcher.actions(),
	    join(
	        {{{Type::MoveTo, 32, 240}}, click0, {{Type::MoveTo, 200, 125}}, click0, {{Type::Wait, Click, 0}}, click0}));

	desktop.launcher.actions().clear();
	desktop.create_icon();
	EXPECT_EQ(desktop.launcher.state(), LaunchState::AwaitingMenu);
	EXPECT_EQ(desktop.launcher.actions(), join({{{Type::MoveTo, 532, 240}}, click1}));

	desktop.launcher.actions().clear();
	desktop.create_menu({"Info", "Quit"});
	EXPECT_EQ(desktop.launcher.state(), LaunchState::Idle);
	EXPECT_EQ(desktop.launcher.actions(),
	          join({{{Type::MoveTo, 404, 208}}, click0, {{Type::MoveTo, 532, 240}}, click0}));

	// Idle answers nothing more.
	desktop.launcher.actions().clear();
	desktop.open_filer();
	EXPECT_TRUE(desktop.launcher.actions().empty());
}

// One call from one state: what it queues and where the launch goes.
TEST(ArchimedesLauncher, CallsAgainstStates) {
	struct Case {
		const char *name;
		std::string program;
		LaunchState from;
		std::function<void(Desktop &)> call;
		std::vector<LaunchAction> queued;
		LaunchState to;
	};
	const std::vector<Case> cases = {
	    {"bit 17 asks for the same call", "!Game", LaunchState::Armed,
	     [](Desktop &d) {
		     d.words(Block, {0, 0, 0xefff'fff0});
		     d.call(0x600c5);
	     },
	     join({{{Type::MoveTo, 32, 240}}, click0, {{Type::MoveTo, 32, 80}}}), LaunchState::AwaitingWindow},
	    {"no program: the filer is opened and that is all", "", LaunchState::Armed, [](Desktop &d) { d.open_filer(); },
	     join({{{Type::MoveTo, 32, 240}}, click0}), LaunchState::Idle},
	    {"another window than the filer's",
	     "!Game",
	     LaunchState::Armed,
	     [](Desktop &d) {
		     d.words(Block, {0, 0, 0x1234});
		     d.call(0x400c5);
	     },
	     {},
	     LaunchState::Armed},
	    {"an icon without text",
	     "!Game",
	     LaunchState::AwaitingIcon,
	     [](Desktop &d) { d.plot_icon("!Game", 0x100); },
	     {},
	     LaunchState::AwaitingIcon},
	    {"another icon",
	     "!Game",
	     LaunchState::AwaitingIcon,
	     [](Desktop &d) { d.plot_icon("!game"); },
	     {},
	     LaunchState::AwaitingIcon},
	    {"an icon whose text is in its block", "!Game", LaunchState::AwaitingIcon,
	     [](Desktop &d) { d.plot_icon("!Game", 0x001); },
	     join({{{Type::MoveTo, 200, 125}}, click0, {{Type::Wait, Click, 0}}, click0}), LaunchState::Launched},
	    {"an icon in a window",
	     "!Game",
	     LaunchState::Launched,
	     [](Desktop &d) { d.create_icon(5); },
	     {},
	     LaunchState::Launched},
	    {"a screen mode call ends the launch",
	     "!Game",
	     LaunchState::Launched,
	     [](Desktop &d) { d.call(0x3f); },
	     {},
	     LaunchState::Idle},
	    {"so does another", "!Game", LaunchState::Launched, [](Desktop &d) { d.call(0x65); }, {}, LaunchState::Idle},
	    {"and the desktop's own",
	     "!Game",
	     LaunchState::Launched,
	     [](Desktop &d) { d.call(0x600e3); },
	     {},
	     LaunchState::Idle},
	    {"a menu of Quit alone", "!Game", LaunchState::AwaitingMenu, [](Desktop &d) { d.create_menu({"Quit"}); },
	     join({{{Type::MoveTo, 404, 208}}, click0, {{Type::MoveTo, 532, 240}}, click0}), LaunchState::Idle},
	    {"a menu with more than Info and Quit",
	     "!Game",
	     LaunchState::AwaitingMenu,
	     [](Desktop &d) {
		     d.create_menu({"Info", "Save", "Quit"});
	     },
	     {},
	     LaunchState::Idle},
	    {"texts with bit 7 set in every character", "!Game", LaunchState::AwaitingMenu,
	     [](Desktop &d) {
		     d.create_menu({"\xc9\xee\xe6\xef", "\xd1\xf5\xe9\xf4"});
	     },
	     join({{{Type::MoveTo, 404, 208}}, click0, {{Type::MoveTo, 532, 240}}, click0}), LaunchState::Idle},
	    {"a menu call before its time",
	     "!Game",
	     LaunchState::Launched,
	     [](Desktop &d) { d.create_menu({"Quit"}); },
	     {},
	     LaunchState::Launched},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Desktop desktop(test.program);
		desktop.drive_to(test.from);
		test.call(desktop);
		EXPECT_EQ(desktop.launcher.actions(), test.queued);
		EXPECT_EQ(desktop.launcher.state(), test.to);
	}
}

// Guest memory that reads all ones: an icon's text pointer leads to characters 0x7F without end, and a
// menu whose entries never carry the last-entry flag goes on for ever. Both are cut short.
struct EndlessMemory {
	uint32_t entry_flags = 0xffff'ffff;
	int byte_reads = 0;
	template <typename IntT> bool read(uint32_t address, IntT &value, bool) {
		if constexpr(sizeof(IntT) == 1) {
			++byte_reads;
			value = 0xff;
		} else {
			// Menu entry flags lack bit 7; every icon is indirected and has text.
			value = (address - Block - 28) % 24 == 0 ? entry_flags : 0xffff'ffff;
		}
		return true;
	}
};

TEST(ArchimedesLauncher, EndlessTextsAndMenusAreCut) {
	Desktop desktop;
	desktop.drive_to(LaunchState::AwaitingIcon);
	EndlessMemory endless;
	desktop.launcher.observe(0x400e2, Block, endless);
	EXPECT_EQ(desktop.launcher.state(), LaunchState::AwaitingIcon);
	EXPECT_EQ(endless.byte_reads, int(Launcher::TextLimit));

	desktop.drive_to(LaunchState::AwaitingMenu);
	endless = EndlessMemory{.entry_flags = 0x7f};
	desktop.launcher.observe(0x400d4, Block, endless);
	EXPECT_EQ(desktop.launcher.state(), LaunchState::Idle);
	EXPECT_EQ(endless.byte_reads, Launcher::MenuEntryLimit * int(Launcher::TextLimit));
	EXPECT_TRUE(desktop.launcher.actions().empty());
}

} // namespace
