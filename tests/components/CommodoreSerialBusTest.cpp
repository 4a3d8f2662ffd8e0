#include "components/SerialBus/SerialBus.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace CommodoreSerialBusTest {

using namespace Commodore::Serial;

// A port that logs what it is told as "<name><line><L|H>".
struct LoggingPort : public Port {
	LoggingPort(std::string name, std::vector<std::string> &log) : name(std::move(name)), log(log) {}
	void set_input(Line line, LineLevel level) override {
		log.push_back(name + std::to_string(int(line)) + (level == LineLevel::Low ? "L" : "H"));
		levels[size_t(line)] = level;
	}
	std::string name;
	std::vector<std::string> &log;
	LineLevel levels[LineCount]{};
};

constexpr auto Low = LineLevel::Low;
constexpr auto High = LineLevel::High;

void attach(Bus &bus, std::initializer_list<Port *> ports) {
	for(Port *port : ports)
		attach_port_and_bus(port, &bus);
}

TEST(CommodoreSerialBus, LinesAreTheWiredAndOfEveryPort) {
	std::vector<std::string> log;
	Bus bus;
	LoggingPort a("a", log), b("b", log), c("c", log);
	attach(bus, {&a, &b, &c});
	EXPECT_EQ(log.size(), 15u) << "each port hears all five lines as it is attached";
	EXPECT_EQ(c.levels[3], High);
	log.clear();

	// Everyone, the port that pulled included, hears the fall once, in attachment order.
	a.set_output(Line::Data, Low);
	EXPECT_EQ(log, (std::vector<std::string>{"a3L", "b3L", "c3L"}));
	log.clear();

	// A second pull, a release while another still pulls, and a release of a line not pulled: silence.
	b.set_output(Line::Data, Low);
	a.set_output(Line::Data, High);
	c.set_output(Line::Clock, High);
	EXPECT_TRUE(log.empty());

	// The last release is heard.
	b.set_output(Line::Data, High);
	EXPECT_EQ(log, (std::vector<std::string>{"a3H", "b3H", "c3H"}));

	// A port attached to a bus with a line low is told so at once.
	a.set_output(Line::Attention, Low);
	log.clear();
	LoggingPort d("d", log);
	attach_port_and_bus(&d, &bus);
	EXPECT_EQ(log, (std::vector<std::string>{"d0H", "d1L", "d2H", "d3H", "d4H"}));
}

// A drive answers the computer's attention by pulling data low within the same call, as the
// 1540's hardware does; every port ends up with the final levels.
TEST(CommodoreSerialBus, PortsMayAnswerInsideANotification) {
	struct Drive : public Port {
		void set_input(Line line, LineLevel level) override {
			if(line == Line::Attention) set_output(Line::Data, level);
		}
	};
	std::vector<std::string> log;
	Bus bus;
	LoggingPort computer("c", log);
	Drive drive;
	LoggingPort printer("p", log);
	attach(bus, {&computer, &drive, &printer});
	log.clear();

	computer.set_output(Line::Attention, Low);
	EXPECT_EQ(computer.levels[3], Low);
	EXPECT_EQ(printer.levels[3], Low);
	EXPECT_EQ(printer.levels[1], Low);

	computer.set_output(Line::Attention, High);
	EXPECT_EQ(computer.levels[3], High);
	EXPECT_EQ(printer.levels[3], High);
}

// A port that pulls a line low as soon as it is released changes the line while the bus is still
// telling the ports of the release; the ports not yet told hear only the final level.
TEST(CommodoreSerialBus, ANestedChangeOfTheSameLineSupersedesTheOuterOne) {
	struct Holder : public Port {
		void set_input(Line line, LineLevel level) override {
			if(line == Line::Clock && level == High && armed) set_output(Line::Clock, Low);
		}
		bool armed = false;
	};
	std::vector<std::string> log;
	Bus bus;
	LoggingPort first("a", log);
	Holder holder;
	LoggingPort last("c", log);
	attach(bus, {&first, &holder, &last});

	first.set_output(Line::Clock, Low);
	holder.armed = true;
	log.clear();
	first.set_output(Line::Clock, High);
	EXPECT_EQ(log, (std::vector<std::string>{"a2H", "a2L", "c2L"}));
	EXPECT_EQ(last.levels[2], Low);
}

} // namespace CommodoreSerialBusTest
