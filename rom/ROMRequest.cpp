#include "rom/ROMRequest.hpp"

#include <algorithm>

using namespace ROM;

Request Request::make_optional() const {
	Request result = *this;
	result.is_optional = true;
	return result;
}

Request Request::append(ListType list_type, const Request &rhs) const {
	if(empty() && !rhs.empty()) return rhs;
	if(rhs.empty()) return *this;

	const bool lhs_is_list = type == list_type;
	const bool rhs_is_list = rhs.type == list_type;

	// Merge into an existing list of the same kind rather than nesting, so that a || b || c is one list.
	if(lhs_is_list && rhs_is_list) {
		Request result = *this;
		result.children.insert(result.children.end(), rhs.children.begin(), rhs.children.end());
		result.move_optionals_last();
		return result;
	}
	if(lhs_is_list && rhs.type == ListType::Single) {
		Request result = *this;
		result.children.push_back(rhs);
		result.move_optionals_last();
		return result;
	}
	if(rhs_is_list && type == ListType::Single) {
		Request result = rhs;
		result.children.push_back(*this);
		result.move_optionals_last();
		return result;
	}

	Request result;
	result.type = list_type;
	result.children = {*this, rhs};
	return result;
}

void Request::move_optionals_last() {
	// Walking backwards, an optional child with a required one somewhere after it goes to the end;
	// required children keep their order.
	bool required_follows = false;
	for(size_t index = children.size(); index-- > 0;) {
		if(!children[index].is_optional) {
			required_follows = true;
		} else if(required_follows) {
			std::rotate(children.begin() + ptrdiff_t(index), children.begin() + ptrdiff_t(index) + 1, children.end());
		}
	}
}

bool Request::validate(Map &map) const {
	if(type == ListType::Single) {
		const auto image = map.find(name);
		if(image == map.end()) return is_optional;

		// An image of another size is still accepted, cut or padded with zeroes, so that the machine
		// can address exactly the size it expects.
		image->second.resize(Description(name).size);
		return true;
	}

	// Every child is validated, without stopping early, so that every present image is resized.
	size_t satisfied = 0;
	for(const auto &child : children) {
		if(child.validate(map)) ++satisfied;
	}
	if(is_optional) return true;
	return type == ListType::All ? satisfied == children.size() : satisfied > 0;
}

void Request::visit(const EnterList &enter_list, const ExitList &exit_list, const Leaf &leaf) const {
	if(type == ListType::Single) {
		enter_list(ListType::Single, 1);
		leaf(ListType::Any, Description(name), is_optional, 0);
		exit_list();
		return;
	}
	visit_list(enter_list, exit_list, leaf);
}

void Request::visit_list(const EnterList &enter_list, const ExitList &exit_list, const Leaf &leaf) const {
	enter_list(type, children.size());
	for(size_t index = 0; index < children.size(); ++index) {
		const Request &child = children[index];
		if(child.type == ListType::Single) {
			leaf(type, Description(child.name), child.is_optional, children.size() - 1 - index);
		} else {
			child.visit_list(enter_list, exit_list, leaf);
		}
	}
	exit_list();
}
