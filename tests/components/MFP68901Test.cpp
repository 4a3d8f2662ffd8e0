#include "components/68901/MFP68901.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <vector>

namespace {

using ClockingHint::Preference;
using Motorola::MFP68901::MFP68901;

// Register numbers.
constexpr int GPIP = 0, AER = 1, DDR = 2, IERA = 3, IERB = 4, IPRA = 5, IPRB = 6, ISRA = 7, ISRB = 8, IMRA = 9,
              IMRB = 10, VR = 11, TACR = 12, TBCR = 13, TCDCR = 14, TADR = 15, TBDR = 16, TCDR = 17, TDDR = 18;

// Channel bits within the A (high) and B (low) registers.
constexpr uint8_t TimerA = 0x20, TimerB = 0x01; // in the A registers
constexpr uint8_t TimerC = 0x20, TimerD = 0x10; // in the B registers

struct MFPRig : public MFP68901::InterruptDelegate, public ClockingHint::Observer {
	MFPRig() {
		mfp.set_interrupt_delegate(this);
		mfp.set_clocking_hint_observer(this);
	}
	virtual ~MFPRig() = default;

	void mfp68901_did_change_interrupt_status(MFP68901 *chip) override {
		changes.push_back(chip->get_interrupt_line());
	}
	void clocking_preference_did_change(ClockingHint::Source *, Preference value) override { preference = value; }

	// Runs `cycles` timer input cycles, one half-cycle at a time, as a strictly real-time owner would.
	void run_cycles(int cycles) {
		for(int c = 0; c < cycles * 2; c++)
			mfp.run_for(HalfCycles(1));
	}
	bool line() const { return mfp.get_interrupt_line(); }
	// The cycle, counted from now, at which the interrupt line first rises; -1 if not within `limit`.
	int cycles_until_interrupt(int limit) {
		for(int c = 1; c <= limit; c++) {
			run_cycles(1);
			if(line()) return c;
		}
		return -1;
	}

	MFP68901 mfp;
	std::vector<bool> changes;
	Preference preference = Preference::None;
};

// Timer A in delay mode, unmasked and enabled, with the given control value and data.
void start_timer_a(MFPRig &rig, uint8_t control, uint8_t data) {
	rig.mfp.write(IERA, TimerA);
	rig.mfp.write(IMRA, TimerA);
	rig.mfp.write(TADR, data);
	rig.mfp.write(TACR, control);
}

struct Case {
	std::string name;
	std::function<void(MFPRig &)> run;
};
// gtest names each case by this rather than by its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const std::vector<Case> cases = {
    {"TimerDataZeroCounts256",
     [](MFPRig &rig) {
	     // Prescale 4, data 0, started with its reset bit so that the count starts whole: 256 × 4 cycles.
	     start_timer_a(rig, 0x11, 0);
	     EXPECT_EQ(rig.cycles_until_interrupt(2000), 1024);
	     EXPECT_EQ(rig.mfp.read(TADR), 0);
     }},
    {"Prescale200Data1InterruptsEvery200Cycles",
     [](MFPRig &rig) {
	     start_timer_a(rig, 0x17, 1);
	     EXPECT_EQ(rig.cycles_until_interrupt(400), 200);
	     rig.mfp.write(IPRA, uint8_t(~TimerA));
	     EXPECT_FALSE(rig.line());
	     EXPECT_EQ(rig.cycles_until_interrupt(400), 200);
     }},
    {"FirstStepOfATimerStartedWithoutResetIsImmediate",
     [](MFPRig &rig) {
	     // From the chip's initial state the prescale count is already full.
	     // Data 2 at prescale 200: the first step comes at once, the second 200 cycles later.
	     start_timer_a(rig, 0x07, 2);
	     EXPECT_EQ(rig.cycles_until_interrupt(400), 200);
     }},
    {"WritingZeroToPendingClearsItAndOneLeavesIt",
     [](MFPRig &rig) {
	     start_timer_a(rig, 0x11, 1);
	     rig.run_cycles(4);
	     EXPECT_EQ(rig.mfp.read(IPRA), TimerA);
	     rig.mfp.write(IPRA, 0xff);
	     EXPECT_EQ(rig.mfp.read(IPRA), TimerA);
	     rig.mfp.write(IPRA, uint8_t(~TimerA));
	     EXPECT_EQ(rig.mfp.read(IPRA), 0);
	     EXPECT_FALSE(rig.line());
     }},
    {"DisablingAChannelClearsItsPendingBitAndADisabledExpiryLatchesNothing",
     [](MFPRig &rig) {
	     start_timer_a(rig, 0x11, 1);
	     rig.run_cycles(4);
	     EXPECT_TRUE(rig.line());
	     rig.mfp.write(IERA, 0);
	     EXPECT_EQ(rig.mfp.read(IPRA), 0);
	     EXPECT_FALSE(rig.line());
	     rig.run_cycles(40);
	     EXPECT_EQ(rig.mfp.read(IPRA), 0);
     }},
    {"MaskedChannelLatchesButDoesNotInterrupt",
     [](MFPRig &rig) {
	     start_timer_a(rig, 0x11, 1);
	     rig.mfp.write(IMRA, 0);
	     rig.run_cycles(4);
	     EXPECT_EQ(rig.mfp.read(IPRA), TimerA);
	     EXPECT_FALSE(rig.line());
	     rig.mfp.write(IMRA, TimerA);
	     EXPECT_TRUE(rig.line());
     }},
    {"SModeHoldsOffLowerChannelsUntilInServiceIsCleared",
     [](MFPRig &rig) {
	     rig.mfp.write(VR, 0x48);
	     rig.mfp.write(IERB, TimerC);
	     rig.mfp.write(IMRB, TimerC);
	     start_timer_a(rig, 0x11, 1);
	     rig.run_cycles(4);
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 0x4d);
	     EXPECT_EQ(rig.mfp.read(ISRA), TimerA);
	     EXPECT_FALSE(rig.line());
	     rig.mfp.write(TACR, 0);

	     // Timer C (channel 5) comes due while A (channel 13) is in service: held off.
	     rig.mfp.write(TCDR, 1);
	     rig.mfp.write(TCDCR, 0x10);
	     rig.run_cycles(8);
	     EXPECT_EQ(rig.mfp.read(IPRB), TimerC);
	     EXPECT_FALSE(rig.line());

	     // A second request on the in-service channel itself is not held off.
	     rig.mfp.write(TACR, 0x11);
	     rig.run_cycles(4);
	     EXPECT_TRUE(rig.line());
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 0x4d);
	     EXPECT_FALSE(rig.line());
	     rig.mfp.write(TACR, 0);

	     rig.mfp.write(ISRA, uint8_t(~TimerA));
	     EXPECT_TRUE(rig.line());
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 0x45);
	     EXPECT_EQ(rig.mfp.read(ISRB), TimerC);
     }},
    {"WritingVRWithSClearClearsEveryInServiceBit",
     [](MFPRig &rig) {
	     rig.mfp.write(VR, 0x48);
	     start_timer_a(rig, 0x11, 1);
	     rig.run_cycles(4);
	     rig.mfp.acknowledge_interrupt();
	     EXPECT_EQ(rig.mfp.peek_in_service(), 0x2000);
	     rig.mfp.write(VR, 0x40);
	     EXPECT_EQ(rig.mfp.peek_in_service(), 0);
     }},
    {"AutomaticEndOfInterruptLeavesNothingInService",
     [](MFPRig &rig) {
	     rig.mfp.write(VR, 0x40);
	     start_timer_a(rig, 0x11, 1);
	     rig.run_cycles(4);
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 0x4d);
	     EXPECT_EQ(rig.mfp.peek_in_service(), 0);
	     EXPECT_FALSE(rig.line());
     }},
    {"AcknowledgeWithNothingDueAnswers256AndChangesNothing",
     [](MFPRig &rig) {
	     rig.mfp.write(VR, 0x48);
	     start_timer_a(rig, 0x11, 1);
	     rig.mfp.write(IMRA, 0);
	     rig.run_cycles(4);
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 256);
	     EXPECT_EQ(rig.mfp.peek_pending(), 0x2000);
	     EXPECT_EQ(rig.mfp.peek_in_service(), 0);
     }},
    {"WritingDataWhileRunningChangesOnlyTheReload",
     [](MFPRig &rig) {
	     start_timer_a(rig, 0x11, 100);
	     rig.run_cycles(40);
	     EXPECT_EQ(rig.mfp.read(TADR), 90);
	     rig.mfp.write(TADR, 5);
	     EXPECT_EQ(rig.mfp.read(TADR), 90);
	     rig.run_cycles(360);
	     EXPECT_EQ(rig.mfp.read(TADR), 5);
	     EXPECT_TRUE(rig.line());
     }},
    {"GPIPEdgesFollowTheActiveEdgeRegister",
     [](MFPRig &rig) {
	     // GPIP 4 (channel 6) on a falling edge, GPIP 7 (channel 15) on a rising one.
	     rig.mfp.write(AER, 0x80);
	     rig.mfp.write(IERA, 0x80);
	     rig.mfp.write(IERB, 0x40);
	     rig.mfp.write(IMRA, 0x80);
	     rig.mfp.write(IMRB, 0x40);
	     rig.mfp.set_port_input(0x10);
	     EXPECT_EQ(rig.mfp.peek_pending(), 0);
	     rig.mfp.set_port_input(0x00);
	     EXPECT_EQ(rig.mfp.peek_pending(), 0x0040);
	     rig.mfp.set_port_input(0x80);
	     EXPECT_EQ(rig.mfp.peek_pending(), 0x8040);
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 15);
	     EXPECT_EQ(rig.mfp.acknowledge_interrupt(), 6);
	     EXPECT_EQ(rig.mfp.read(GPIP), 0x80);

	     // An output pin reads its output and makes no edges.
	     rig.mfp.write(GPIP, 0x01);
	     rig.mfp.write(DDR, 0x01);
	     EXPECT_EQ(rig.mfp.read(GPIP), 0x81);
     }},
    {"TimerBCountsEventsOnTheChosenEdge",
     [](MFPRig &rig) {
	     rig.mfp.write(IERA, TimerB);
	     rig.mfp.write(IMRA, TimerB);
	     rig.mfp.write(TBDR, 3);
	     rig.mfp.write(TBCR, 0x08);
	     for(int line = 0; line < 3; line++) {
		     EXPECT_FALSE(rig.line());
		     rig.mfp.set_timer_event_input(true);
		     rig.mfp.set_timer_event_input(false);
	     }
	     EXPECT_TRUE(rig.line());
	     EXPECT_EQ(rig.mfp.read(TBDR), 3);

	     // Rising edges count once AER bit 3 is set; time alone never moves an event counter.
	     rig.mfp.write(IPRA, 0);
	     rig.mfp.write(AER, 0x08);
	     rig.mfp.set_timer_event_input(true);
	     rig.run_cycles(1000);
	     EXPECT_EQ(rig.mfp.read(TBDR), 2);
     }},
    {"ClockingIsRealTimeOnlyWhileAnEnabledDelayTimerRuns",
     [](MFPRig &rig) {
	     EXPECT_EQ(rig.preference, Preference::JustInTime);
	     rig.mfp.write(TDDR, 10);
	     rig.mfp.write(TCDCR, 0x01);
	     EXPECT_EQ(rig.preference, Preference::JustInTime);
	     rig.mfp.write(IERB, TimerD);
	     EXPECT_EQ(rig.preference, Preference::RealTime);
	     rig.mfp.write(TCDCR, 0x00);
	     EXPECT_EQ(rig.preference, Preference::JustInTime);
	     rig.mfp.write(TBCR, 0x08);
	     rig.mfp.write(IERA, TimerB);
	     EXPECT_EQ(rig.preference, Preference::JustInTime);
     }},
    {"SequencePointIsTheNextEnabledExpiry",
     [](MFPRig &rig) {
	     // Timer C at prescale 64, data 192: the ST's system tick. Run lazily to each sequence point, the
	     // chip raises its interrupt exactly where half-cycle by half-cycle running does.
	     MFPRig reference;
	     for(MFPRig *each : {&rig, &reference}) {
		     each->mfp.write(IERB, TimerC);
		     each->mfp.write(IMRB, TimerC);
		     each->mfp.write(TCDR, 192);
		     each->mfp.write(TCDCR, 0x50);
	     }
	     rig.mfp.run_for(HalfCycles(3));
	     reference.mfp.run_for(HalfCycles(3));
	     for(int tick = 0; tick < 3; tick++) {
		     const HalfCycles next = rig.mfp.get_next_sequence_point();
		     rig.mfp.run_for(next - HalfCycles(1));
		     EXPECT_FALSE(rig.line());
		     rig.mfp.run_for(HalfCycles(1));
		     EXPECT_TRUE(rig.line());
		     rig.mfp.write(IPRB, 0);

		     int half_cycles = 0;
		     while(!reference.line()) {
			     reference.mfp.run_for(HalfCycles(1));
			     ++half_cycles;
		     }
		     reference.mfp.write(IPRB, 0);
		     EXPECT_EQ(HalfCycles(half_cycles), next);
	     }
	     rig.mfp.write(IERB, 0);
	     EXPECT_EQ(rig.mfp.get_next_sequence_point(), HalfCycles::max());
     }},
    {"UnmodelledUSARTRegistersReadZero",
     [](MFPRig &rig) {
	     for(int reg = 19; reg < 32; reg++) {
		     rig.mfp.write(reg, 0xff);
		     EXPECT_EQ(rig.mfp.read(reg), 0) << reg;
	     }
     }},
};

class MFP68901Cases : public ::testing::TestWithParam<Case> {};

TEST_P(MFP68901Cases, Behaves) {
	MFPRig rig;
	GetParam().run(rig);
}

INSTANTIATE_TEST_SUITE_P(MFP68901, MFP68901Cases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &case_info) { return case_info.param.name; });

} // namespace
