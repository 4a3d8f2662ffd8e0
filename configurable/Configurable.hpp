#pragma once

#include "reflection/Struct.hpp"

#include <memory>

namespace Configurable {

// A machine whose settings may change while it runs. The caller asks for a record of the current
// settings, changes fields by key and hands the same record back; applying never rebuilds the machine.
class Device {
public:
	// Applies every field of `options`, which must be a record this machine's get_options made.
	virtual void set_options(const std::unique_ptr<Reflection::Struct> &options) = 0;
	// A new record of this machine's own options type holding its current settings; the caller owns it.
	virtual std::unique_ptr<Reflection::Struct> get_options() = 0;

protected:
	~Device() = default;
};

} // namespace Configurable
