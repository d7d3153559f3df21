#pragma once

#include "pdf/detail/engine_only.h"

// What structure types stand for: the standard types every reader knows, and the role map's
// names resolved to them. Only the structure files include it.

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>

namespace pdf {

bool isStandardType(const std::string& type);

// The type `type` stands for, as the format resolves it (ISO 32000-1, 14.7.3; PDF/UA-1, 7.1:
// standard types shall not be remapped): a standard type stands for itself, whatever the role
// map says of it; any other follows the role map until it meets a standard type. Where it
// meets none (a type the map leaves alone, or a loop), it stands for no standard type: the
// last type reached is returned. A chain is followed so far (role maps the engine made, whose
// chains are short).
std::string resolveRole(const std::map<std::string, std::string>& roles, std::string type);

// What each type that `roles` maps stands for, as resolveRole() resolves it but to the end of
// a chain of any length, each chain followed once (a hostile file's chain of a hundred
// thousand names would otherwise be followed from each of them). In a loop, every type on it
// stands for the type where the loop closes.
std::map<std::string, std::string> resolveRoles(const std::map<std::string, std::string>& roles);

// Whether `object` is a part of a structure tree (an element, its root, a content reference).
bool isStructureObject(QPDFObjectHandle object);

}  // namespace pdf
