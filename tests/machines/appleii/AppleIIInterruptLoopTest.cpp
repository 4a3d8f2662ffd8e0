// Interrupts reaching a program that idles in a loop of one instruction, as interrupt-driven programs do
// (music on a Mockingboard's timers, for one): a card holds IRQ, or raises NMI, while the program loops on
// a branch to itself or a jump to itself, on the NMOS IIe and on the enhanced IIe's 65C02.

#include "AppleIIFixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace AppleIITest;

// A card whose only part is its two interrupt outputs.
class InterruptingCard : public Apple::II::Card {
public:
	InterruptingCard() { set_select_constraints(None); }

	void run_for(Cycles, int) override {}
	void perform_bus_operation(Select, bool, uint16_t, uint8_t *) override {}
	bool nmi() override { return nmi_; }
	bool irq() override { return irq_; }
	void set_outputs(bool nmi, bool irq) {
		nmi_ = nmi;
		irq_ = irq;
		if(delegate()) delegate()->card_did_change_interrupt_flags(this);
	}

private:
	bool nmi_ = false, irq_ = false;
};

// Handler entries while a card holds IRQ for 2,000 cycles, and NMIs after it raises NMI once, with the
// program looping on `loop` from $D003 (after LDA #1 and CLI). The handlers count in $00 (NMI) and $01
// (IRQ), each an INC, an LDA and an RTI.
template <Model model> std::pair<int, int> entries(const std::vector<uint8_t> &loop) {
	constexpr bool is_iie = model == Model::IIe || model == Model::EnhancedIIe;
	std::vector<uint8_t> rom(is_iie ? 32768 : 12288, 0xea);
	// The II+'s ROM is $D000 on; the IIe's last 0x3F00 bytes are $C100 on.
	const size_t d000 = is_iie ? 32768 - 0x3f00 + 0x0f00 : 0;
	const auto put = [&](uint16_t address, std::initializer_list<uint8_t> bytes) {
		std::copy(bytes.begin(), bytes.end(), rom.begin() + std::ptrdiff_t(d000 + (address - 0xd000)));
	};
	put(0xd000, {0xa9, 0x01, 0x58}); // LDA #1; CLI
	std::copy(loop.begin(), loop.end(), rom.begin() + std::ptrdiff_t(d000 + 3));
	put(0xfffa, {0x00, 0x03, 0x00, 0xd0, 0x10, 0x03});

	auto machine = make_machine<model>(test_roms(rom));
	const uint8_t nmi_handler[] = {0xe6, 0x00, 0xa5, 0x02, 0x40}; // INC $00; LDA $02; RTI
	const uint8_t irq_handler[] = {0xe6, 0x01, 0xa5, 0x02, 0x40}; // INC $01; LDA $02; RTI
	std::copy(std::begin(nmi_handler), std::end(nmi_handler), machine->ram() + 0x0300);
	std::copy(std::begin(irq_handler), std::end(irq_handler), machine->ram() + 0x0310);
	machine->ram()[0] = machine->ram()[1] = 0;

	auto card = std::make_unique<InterruptingCard>();
	InterruptingCard &interrupts = *card;
	machine->install_card(3, std::move(card));
	machine->run_for_cycles(Cycles(100));
	interrupts.set_outputs(false, true);
	machine->run_for_cycles(Cycles(2000));
	interrupts.set_outputs(false, false);
	machine->run_for_cycles(Cycles(100));
	interrupts.set_outputs(true, false);
	machine->run_for_cycles(Cycles(100));
	return {machine->ram()[1], machine->ram()[0]};
}

} // namespace

TEST(AppleIIInterrupts, ALoopOfOneInstructionIsInterrupted) {
	const std::vector<uint8_t> bne = {0xd0, 0xfe}, bra = {0x80, 0xfe}, jmp = {0x4c, 0x03, 0xd0};
	const auto [nmos_irqs, nmos_nmis] = entries<Model::IIe>(bne);
	ASSERT_GT(nmos_irqs, 60);
	EXPECT_EQ(nmos_nmis, 1);
	EXPECT_EQ(entries<Model::EnhancedIIe>(jmp), std::make_pair(nmos_irqs, 1));

	// With IRQ held, each RTI leads straight into the next entry; the 65C02 runs one more branch before
	// the first.
	for(const auto &loop : {bne, bra}) {
		SCOPED_TRACE(loop[0] == 0x80 ? "BRA *" : "BNE *");
		const auto [irqs, nmis] = entries<Model::EnhancedIIe>(loop);
		EXPECT_NEAR(irqs, nmos_irqs, 1);
		EXPECT_EQ(nmis, 1);
	}
}
