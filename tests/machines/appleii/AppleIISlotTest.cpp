// The slot protocol, with cards of the test's own: which accesses reach a card and with which select,
// who owns the expansion area, when just-in-time cards are run and for how long, how the card lists
// follow a card's constraints, and how the cards' interrupt outputs reach the processor.

#include "AppleIIFixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace AppleIITest;
using Card = Apple::II::Card;

// A card that records what reaches it, answers reads in its page and expansion area with the low byte
// of the address plus an offset of its own, and lets the test work its constraints and outputs.
class TestCard : public Card {
public:
	struct Operation {
		Select select;
		bool is_read;
		uint16_t address;
		bool operator==(const Operation &) const = default;
	};
	struct Run {
		int64_t cycles;
		int stretches;
		bool operator==(const Run &) const = default;
	};

	explicit TestCard(int constraints, uint8_t answer_offset = 0) : offset_(answer_offset) {
		set_select_constraints(constraints);
	}

	std::vector<Operation> operations;
	std::vector<Run> runs;
	int switch_constraints_on_access = -1; // when set, the next addressed access changes them
	bool nmi_output = false, irq_output = false;

	void run_for(Cycles cycles, int stretches) override { runs.push_back({cycles.as_integral(), stretches}); }
	void perform_bus_operation(Select select, bool is_read, uint16_t address, uint8_t *value) override {
		operations.push_back({select, is_read, address});
		if(select != None && is_read) *value = uint8_t(address + offset_);
		if(select != None && switch_constraints_on_access >= 0) {
			set_select_constraints(switch_constraints_on_access);
			switch_constraints_on_access = -1;
		}
	}
	bool nmi() override { return nmi_output; }
	bool irq() override { return irq_output; }
	int64_t quiet_cycles() const override { return quiet; }
	int64_t quiet = 0; // what the card says of the cycles after each run
	void change_outputs(bool nmi, bool irq) {
		nmi_output = nmi;
		irq_output = irq;
		if(delegate()) delegate()->card_did_change_interrupt_flags(this);
	}
	void change_constraints(int constraints) { set_select_constraints(constraints); }

	std::vector<Operation> addressed() const {
		std::vector<Operation> result;
		for(const auto &operation : operations)
			if(operation.select != None) result.push_back(operation);
		return result;
	}

private:
	uint8_t offset_;
};

template <typename M> TestCard &install(M &machine, size_t slot, int constraints, uint8_t offset = 0) {
	auto card = std::make_unique<TestCard>(constraints, offset);
	TestCard &reference = *card;
	machine.install_card(slot - 1, std::move(card));
	return reference;
}

using Operation = TestCard::Operation;

} // namespace

TEST(AppleIISlots, EachKindOfAddressReachesItsCard) {
	auto machine = make_machine<Model::II>();
	TestCard &six = install(*machine, 6, Card::Device | Card::IO);
	TestCard &seven = install(*machine, 7, Card::Device | Card::IO, 0x40);
	EXPECT_TRUE(machine->card_lists_are_dirty()) << "the lists wait for the end of the next cycle";
	EXPECT_TRUE(machine->just_in_time_cards().empty());

	EXPECT_EQ(read(*machine, 0xc0e0), 0xe0);
	EXPECT_EQ(machine->just_in_time_cards().size(), 2u);
	write(*machine, 0xc0ef, 0x12);
	EXPECT_EQ(read(*machine, 0xc6a5), 0xa5);
	EXPECT_EQ(machine->active_card(), 5u);
	EXPECT_EQ(read(*machine, 0xc800), 0x00) << "slot 6 now owns the expansion area";
	EXPECT_EQ(read(*machine, 0xcfff), 0xff) << "$CFFF still reaches the owner";
	EXPECT_EQ(machine->active_card(), 7u);
	read(*machine, 0xc800);
	EXPECT_EQ(six.addressed(), (std::vector<Operation>{{Card::Device, true, 0xc0e0},
	                                                   {Card::Device, false, 0xc0ef},
	                                                   {Card::IO, true, 0xc6a5},
	                                                   {Card::C8Region, true, 0xc800},
	                                                   {Card::C8Region, true, 0xcfff}}));

	// Slot 7's page makes it the owner; a page with no card makes no one the owner.
	EXPECT_EQ(read(*machine, 0xc701), 0x41);
	EXPECT_EQ(read(*machine, 0xc900), 0x40);
	read(*machine, 0xc300);
	EXPECT_EQ(machine->active_card(), 2u);
	read(*machine, 0xc900);
	EXPECT_EQ(seven.addressed().size(), 2u);
	EXPECT_EQ(six.addressed().size(), 5u);
}

TEST(AppleIISlots, TheIIesInternalROMHidesTheSlotsPages) {
	auto machine = make_machine<Model::IIe>();
	TestCard &six = install(*machine, 6, Card::None);
	read(*machine, 0x1000);
	write(*machine, 0xc007, 0); // INTCXROM
	read(*machine, 0xc600);
	// An every-cycle card still hears the access, but not as its own.
	EXPECT_TRUE(six.addressed().empty());
	EXPECT_EQ(six.operations.back(), (Operation{Card::None, true, 0xc600}));
	EXPECT_EQ(machine->active_card(), 7u);

	// At power-on the internal $C3 page is not mapped yet; a write to it with SLOTC3ROM off maps it
	// under the very access, and slot 3 never sees it.
	auto fresh = make_machine<Model::IIe>();
	TestCard &three = install(*fresh, 3, Card::None);
	read(*fresh, 0x1000);
	EXPECT_EQ(fresh->read_page(0xc3), nullptr);
	write(*fresh, 0xc380, 0x55);
	EXPECT_TRUE(three.addressed().empty());
	EXPECT_EQ(three.operations.back(), (Operation{Card::None, false, 0xc380}));
	EXPECT_NE(fresh->read_page(0xc3), nullptr);
}

TEST(AppleIISlots, EveryCycleCardsAreRunAndToldOfEveryAccess) {
	auto machine = make_machine<Model::IIplus>();
	TestCard &card = install(*machine, 4, Card::None);
	read(*machine, 0x0000); // the lists are built at the end of this cycle
	card.runs.clear();
	card.operations.clear();
	read(*machine, 0x1234);
	write(*machine, 0xc480, 0x12);
	EXPECT_EQ(card.operations, (std::vector<Operation>{{Card::None, true, 0x1234}, {Card::IO, false, 0xc480}}));
	EXPECT_EQ(card.runs, (std::vector<TestCard::Run>{{1, 0}, {1, 0}}));

	// The long cycle at each line's end is marked.
	card.runs.clear();
	for(int c = 0; c < 65; ++c)
		read(*machine, 0x1000);
	int stretches = 0;
	for(const auto &run : card.runs)
		stretches += run.stretches;
	EXPECT_EQ(stretches, 1);
}

TEST(AppleIISlots, AQuietEveryCycleCardIsHandedItsCyclesInALump) {
	auto machine = make_machine<Model::IIplus>();
	TestCard &card = install(*machine, 4, Card::None);
	read(*machine, 0x0000);
	card.quiet = 20;
	read(*machine, 0x1000); // run for this cycle, after which it is quiet for 20
	card.runs.clear();
	card.operations.clear();

	// The quiet cycles pass without a call; the one after them is run, the quiet ones first.
	for(int c = 0; c < 20; ++c)
		read(*machine, 0x1000);
	EXPECT_TRUE(card.runs.empty());
	EXPECT_TRUE(card.operations.empty());
	read(*machine, 0x1234);
	EXPECT_EQ(card.runs, (std::vector<TestCard::Run>{{20, 0}, {1, 0}}));
	EXPECT_EQ(card.operations, (std::vector<Operation>{{Card::None, true, 0x1234}}));

	// Its own access reaches it in its cycle however quiet it is, and so does a flush.
	card.runs.clear();
	card.operations.clear();
	for(int c = 0; c < 5; ++c)
		read(*machine, 0x1000);
	write(*machine, 0xc400, 0x55);
	EXPECT_EQ(card.runs, (std::vector<TestCard::Run>{{5, 0}, {1, 0}}));
	EXPECT_EQ(card.operations, (std::vector<Operation>{{Card::IO, false, 0xc400}}));
	card.runs.clear();
	read(*machine, 0x1000);
	read(*machine, 0x1000);
	machine->flush_output(0);
	EXPECT_EQ(card.runs, (std::vector<TestCard::Run>{{2, 0}}));

	// Over many lumps it has every cycle and every line end, as one cycle at a time would give.
	card.quiet = 7;
	card.runs.clear();
	for(int c = 0; c < 1000; ++c)
		read(*machine, 0x1000);
	machine->flush_output(0);
	int64_t cycles = 0;
	int stretches = 0;
	for(const auto &run : card.runs) {
		cycles += run.cycles;
		stretches += run.stretches;
	}
	EXPECT_EQ(cycles, 1000);
	EXPECT_TRUE(stretches == 15 || stretches == 16) << stretches;
	EXPECT_LT(card.runs.size(), 400u);

	// Saying it is no longer quiet has it called every cycle again, once the quiet it last gave is over.
	card.quiet = 0;
	for(int c = 0; c < 8; ++c)
		read(*machine, 0x1000);
	card.runs.clear();
	read(*machine, 0x1000);
	read(*machine, 0x1000);
	ASSERT_EQ(card.runs.size(), 2u);
	EXPECT_EQ(card.runs[0].cycles, 1);
	EXPECT_EQ(card.runs[1].cycles, 1);
}

TEST(AppleIISlots, JustInTimeCardsAreRunForTheTimeOwedWhenNeeded) {
	auto machine = make_machine<Model::IIplus>();
	TestCard &card = install(*machine, 5, Card::Device | Card::IO);
	TestCard &other = install(*machine, 2, Card::Device | Card::IO);
	read(*machine, 0x0000);
	card.runs.clear();
	other.runs.clear();
	for(int c = 0; c < 999; ++c)
		read(*machine, 0x1000);
	EXPECT_TRUE(card.runs.empty());
	read(*machine, 0xc0a0); // slot 2's device addresses: every just-in-time card catches up first
	ASSERT_EQ(card.runs.size(), 1u);
	EXPECT_EQ(card.runs[0].cycles, 1000);
	EXPECT_EQ(card.runs[0].stretches, 15) << "1000 cycles from the line's first hold 15 line ends";
	EXPECT_EQ(other.runs, card.runs);

	// A flush brings them up to date too, even with no output asked for; nothing owed runs nothing.
	read(*machine, 0x1000);
	machine->flush_output(0);
	EXPECT_EQ(card.runs.back(), (TestCard::Run{1, 0}));
	const size_t runs = card.runs.size();
	machine->flush_output(0);
	EXPECT_EQ(card.runs.size(), runs);
}

TEST(AppleIISlots, TheListsFollowACardsConstraints) {
	auto machine = make_machine<Model::IIplus>();
	TestCard &card = install(*machine, 5, Card::Device | Card::IO);
	read(*machine, 0x0000);
	ASSERT_EQ(machine->just_in_time_cards().size(), 1u);

	// Changed inside its own access, effective from the next cycle.
	card.switch_constraints_on_access = Card::None;
	read(*machine, 0xc0d0);
	EXPECT_TRUE(machine->just_in_time_cards().empty());
	ASSERT_EQ(machine->every_cycle_cards().size(), 1u);
	card.operations.clear();
	read(*machine, 0x2000);
	EXPECT_EQ(card.operations.size(), 1u);

	// Being told of a card already in the list its constraints call for changes nothing.
	machine->card_did_change_select_constraints(&card);
	EXPECT_FALSE(machine->card_lists_are_dirty());

	// Going back to just in time: it is not charged for the cycles it already ran.
	card.change_constraints(Card::Device | Card::IO);
	read(*machine, 0x2000);
	EXPECT_EQ(machine->just_in_time_cards().size(), 1u);
	card.runs.clear();
	for(int c = 0; c < 10; ++c)
		read(*machine, 0x2000);
	machine->flush_output(0);
	ASSERT_EQ(card.runs.size(), 1u);
	EXPECT_EQ(card.runs[0].cycles, 10);
}

TEST(AppleIISlots, InterruptOutputsReachTheProcessor) {
	// A program of NOPs with an NMI handler at $0300 that counts in $00 and an IRQ handler at $0310
	// that does the same in $01; the cards raise their outputs as the test asks.
	std::vector<uint8_t> rom(12288, 0xea);
	const auto vector = [&](uint16_t at, uint16_t target) {
		rom[at - 0xd000] = uint8_t(target);
		rom[at - 0xd000 + 1] = uint8_t(target >> 8);
	};
	vector(0xfffa, 0x0300);
	vector(0xfffc, 0xd000);
	vector(0xfffe, 0x0310);
	rom[0] = 0x58; // CLI
	auto machine = make_machine<Model::IIplus>(test_roms(rom));
	const uint8_t handler[] = {0xe6, 0x00, 0x40};     // INC $00; RTI
	const uint8_t irq_handler[] = {0xe6, 0x01, 0x40}; // INC $01; RTI
	std::copy(std::begin(handler), std::end(handler), machine->ram() + 0x0300);
	std::copy(std::begin(irq_handler), std::end(irq_handler), machine->ram() + 0x0310);
	machine->ram()[0] = machine->ram()[1] = 0;

	TestCard &first = install(*machine, 1, Card::Device | Card::IO);
	TestCard &second = install(*machine, 2, Card::Device | Card::IO);
	machine->run_for_cycles(Cycles(100));

	// NMI is an edge over all cards: a second card raising it while the first holds it adds nothing.
	first.change_outputs(true, false);
	machine->run_for_cycles(Cycles(100));
	second.change_outputs(true, false);
	machine->run_for_cycles(Cycles(100));
	EXPECT_EQ(machine->ram()[0], 1);
	first.change_outputs(false, false);
	second.change_outputs(false, false);
	first.change_outputs(true, false);
	machine->run_for_cycles(Cycles(100));
	EXPECT_EQ(machine->ram()[0], 2);
	first.change_outputs(false, false);

	// IRQ is a level: held, the handler runs again and again; dropped, it stops.
	second.change_outputs(false, true);
	machine->run_for_cycles(Cycles(200));
	const uint8_t taken = machine->ram()[1];
	EXPECT_GT(taken, 3);
	second.change_outputs(false, false);
	machine->run_for_cycles(Cycles(200));
	EXPECT_LE(machine->ram()[1], taken + 1);
}
