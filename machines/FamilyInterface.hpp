#pragma once

// What every family's interface class shares. A family declares `class Machine : public
// MachineTypes::FamilyInterface` in its own namespace, with its factory
//
//     static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
//                                            const ROMMachine::ROMFetcher &rom_fetcher);
//
// which builds the variant the target names, asking the fetcher for its ROMs, and may throw
// ROMMachine::Error; and, as it has them, its `Options` record and its `named_keys`. Everything else
// reaches the machine through the interfaces its handle hands out.

#include "machines/ROMMachine.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace MachineTypes {

// The machines a family builds are owned, and destroyed, through its interface class.
class FamilyInterface {
public:
	virtual ~FamilyInterface() = default;
};

} // namespace MachineTypes
