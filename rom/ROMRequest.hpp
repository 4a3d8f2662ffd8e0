#pragma once

#include "rom/ROMCatalogue.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ROM {

// The images handed to a machine: the whole content of the file found for each ROM, by name.
using Map = std::map<Name, std::vector<uint8_t>>;

// What a machine needs in ROMs: single ROMs combined into all-of and any-of lists that may nest, any
// part of which may be optional. Built with && and ||, e.g.
//
//	const auto request = Request(Name::OricBASIC11) && Request(Name::OricMicrodisc).make_optional();
//
// A plain value: copying a request copies the whole tree.
struct Request {
	enum class ListType : int32_t {
		Any = 0,    // at least one child must be satisfied
		All = 1,    // every child must be satisfied
		Single = 2, // one named ROM
	};

	ListType type = ListType::Single;
	Name name = Name::None; // of a Single node; None in lists
	bool is_optional = false;
	std::vector<Request> children; // of a list, in order

	// A request for one ROM; Name::None makes the empty request, which vanishes when combined.
	Request(Name rom = Name::None) : name(rom) {}

	bool empty() const { return type == ListType::Single && name == Name::None; }

	Request operator&&(const Request &rhs) const { return append(ListType::All, rhs); }
	Request operator||(const Request &rhs) const { return append(ListType::Any, rhs); }

	// A copy whose top node may be absent without failing the request.
	Request make_optional() const;

	// Whether `map` satisfies the request. Every image present for a single ROM of the request is cut
	// or zero-padded to the catalogue size of that ROM, so a machine can index it without checks.
	bool validate(Map &map) const;

	using EnterList = std::function<void(ListType type, size_t count)>;
	using ExitList = std::function<void()>;
	// `type` is that of the enclosing list; `remaining` counts the siblings after this ROM.
	using Leaf = std::function<void(ListType type, const Description &description, bool is_optional, size_t remaining)>;

	// Walks the tree depth first, in child order. A single ROM at the top is reported as a list of one.
	void visit(const EnterList &enter_list, const ExitList &exit_list, const Leaf &leaf) const;

private:
	Request append(ListType list_type, const Request &rhs) const;
	void move_optionals_last();
	void visit_list(const EnterList &enter_list, const ExitList &exit_list, const Leaf &leaf) const;
};

} // namespace ROM
