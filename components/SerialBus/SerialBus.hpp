#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The Commodore serial (IEC) bus: open-collector lines shared by every attached port. Each port drives
// each line high (released) or low; a line is low while any port pulls it low, and every port is told
// of each change of a line's level.
//
// Contract: the bus does not own its ports, and neither detaches: a bus and the ports attached to it
// are built and destroyed together by the machine that owns them. Everything runs on that machine's
// thread; `set_input` calls arrive synchronously inside another port's `set_output`.
namespace Commodore::Serial {

enum class Line {
	Unused0 = 0,
	Attention = 1,
	Clock = 2,
	Data = 3,
	Unused4 = 4,
};
constexpr int LineCount = 5;

enum class LineLevel {
	Low = 0,
	High = 1, // released
};

class Bus;

// One device's connection to the bus.
class Port {
public:
	virtual ~Port() = default;

	// The level of a line, whenever it changes (and, for every line, when the port is attached).
	virtual void set_input(Line line, LineLevel level) = 0;

	// Drives a line; when attached, the bus recomputes it.
	void set_output(Line line, LineLevel level);
	LineLevel get_output(Line line) const { return outputs_[size_t(line)]; }

	void set_bus(Bus *bus) { bus_ = bus; }

private:
	Bus *bus_ = nullptr;
	std::array<LineLevel, LineCount> outputs_{LineLevel::High, LineLevel::High, LineLevel::High, LineLevel::High,
	                                          LineLevel::High};
};

class Bus {
public:
	// Appends a port, then tells it the level of every line, changed or not.
	void add_port(Port *port);

	// Recomputes a line as the wired AND of every port's output; a change is told to every port, in
	// the order they were attached.
	void set_line_output_did_change(Line line);

private:
	void recompute(Line line);

	std::array<LineLevel, LineCount> levels_{LineLevel::High, LineLevel::High, LineLevel::High, LineLevel::High,
	                                         LineLevel::High};
	std::vector<Port *> ports_;
};

// Connects a port to a bus in both directions.
void attach_port_and_bus(Port *port, Bus *bus);

} // namespace Commodore::Serial
