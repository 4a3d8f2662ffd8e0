#include "components/SerialBus/SerialBus.hpp"

using namespace Commodore::Serial;

void Port::set_output(Line line, LineLevel level) {
	outputs_[size_t(line)] = level;
	if(bus_) bus_->set_line_output_did_change(line);
}

void Bus::add_port(Port *port) {
	ports_.push_back(port);
	for(int line = 0; line < LineCount; line++) {
		recompute(Line(line));
		port->set_input(Line(line), levels_[size_t(line)]);
	}
}

void Bus::set_line_output_did_change(Line line) { recompute(line); }

void Bus::recompute(Line line) {
	LineLevel level = LineLevel::High;
	for(const Port *port : ports_) {
		if(port->get_output(line) == LineLevel::Low) {
			level = LineLevel::Low;
			break;
		}
	}
	if(level == levels_[size_t(line)]) return;

	// A port may answer by driving the same line again; the nested change then tells every port
	// itself, and this older news goes no further.
	levels_[size_t(line)] = level;
	for(size_t index = 0; index < ports_.size() && levels_[size_t(line)] == level; index++) {
		ports_[index]->set_input(line, level);
	}
}

void Commodore::Serial::attach_port_and_bus(Port *port, Bus *bus) {
	port->set_bus(bus);
	bus->add_port(port);
}
