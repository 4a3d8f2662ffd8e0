#pragma once

#include "analyser/Machines.hpp"
#include "analyser/static/Target.hpp"
#include "machines/DynamicMachine.hpp"
#include "machines/ROMMachine.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace Machine {

enum class Error : int32_t {
	None = 0,               // a machine was made
	ROMError = 1,           // the constructor threw another ROMMachine::Error, or the family made no machine
	UnsupportedMachine = 2, // the target names no family that can be built
	MissingROMs = 3,        // the fetcher did not supply the ROMs the machine requires
};

// Builds the machine that `target` describes, asking `fetcher` for its ROMs. The target stays the
// caller's: the machine copies whatever it needs, so the target may go as soon as this returns.
//
// Answers a machine with error None, or null with one of the other codes; `error` may be null.
// ROMMachine::Error is the only exception turned into a code. Anything else a machine constructor
// throws passes through with `error` left at None, for the caller to catch at its boundary: the media
// and file errors of storage (Storage::FileHolder::Error, Storage::Disk::Error), std::bad_alloc and
// other standard exceptions, and whatever the fetcher itself throws.
std::unique_ptr<DynamicMachine> create_for_target(const Analyser::Static::Target *target,
                                                  const ROMMachine::ROMFetcher &fetcher, Error *error);

// Makes a family's machine behind a handle, or answers null when the family's factory made none.
using Constructor =
    std::function<std::unique_ptr<DynamicMachine>(const Analyser::Static::Target *, const ROMMachine::ROMFetcher &)>;

// The constructor for a family whose interface is M and whose factory has the families' common form.
template <typename M, typename Factory> Constructor constructor_for(Factory factory) {
	return [factory](const Analyser::Static::Target *target,
	                 const ROMMachine::ROMFetcher &fetcher) -> std::unique_ptr<DynamicMachine> {
		std::unique_ptr<M> machine = factory(target, fetcher);
		if(!machine) return nullptr;
		return std::make_unique<TypedDynamicMachine<M>>(std::move(machine));
	};
}

namespace Testing {

// TEST-ONLY. Installs `constructor` in place of the family `machine`'s own, so that tests can have
// the factory build a machine of their own making; an empty constructor removes it again. Answers
// the constructor it replaces. Values outside the families are ignored. Not exported from the shared
// library; no library code may call it.
Constructor install_constructor(Analyser::Machine machine, Constructor constructor);

// TEST-ONLY. Installs for its lifetime, restoring what was there before.
class ScopedConstructor {
public:
	ScopedConstructor(Analyser::Machine machine, Constructor constructor)
	    : machine_(machine), previous_(install_constructor(machine, std::move(constructor))) {}
	~ScopedConstructor() { install_constructor(machine_, std::move(previous_)); }

	ScopedConstructor(const ScopedConstructor &) = delete;
	ScopedConstructor &operator=(const ScopedConstructor &) = delete;

private:
	Analyser::Machine machine_;
	Constructor previous_;
};

} // namespace Testing

} // namespace Machine
