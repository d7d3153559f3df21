#pragma once

#include "pdf/detail/engine_only.h"

// The names in a document's structure tree that its sources must share: the types of its
// elements and the role map that says what they stand for, the class map, the IDs. Each
// source's tree keeps its own meaning in the document built of several: its names are
// renamed where an earlier source used them otherwise. Only the structure files include it.

#include "pdf/detail/copying/structure_index.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdf {

// The names of the document being built, of all the sources taken so far.
struct StructureNames {
    std::map<std::string, std::string> roles;  // the role map
    std::map<std::string, int> mappedTo;       // how many of `roles` map to each name
    std::set<std::string> types;               // the types of the elements, as they stand
    std::map<std::string, std::pair<std::string, QPDFObjectHandle>> classes;  // meaning, copy
    std::map<std::string, QPDFObjectHandle> ids;
    std::map<std::string, int> idSuffixes;  // the next number to try for a taken ID
};

// The names one source's tree takes in the document: its role map joined to the document's,
// its classes, its elements' IDs, all kept aside until commit(). Throws StructureUnreadable
// where the names clash without end.
class SourceNames {
  public:
    // `value` gives a value of the source as the document holds it (for the class map).
    SourceNames(StructureNames& target, const StructureSource::Index& source,
                const std::function<QPDFObjectHandle(QPDFObjectHandle)>& value);

    // The type an element of the source's type `type` has in the document.
    std::string elementType(const std::string& type);
    // The name a class of the source has in the document.
    std::string className(const std::string& name) const;

    // Gives each element of `part` (entries of the source, in reading order) that has an ID
    // the name it takes in the document; IDs first, since table cells name their header
    // cells by ID, perhaps ones that come later.
    void takeIds(const std::vector<int>& part);
    // The element at `at` in the part has been made: it gets its ID, if it has one.
    void nameElement(size_t at, QPDFObjectHandle element);
    // Table attributes name header cells by ID: the names they have in the document.
    void renameHeaders(QPDFObjectHandle attributes) const;

    // Takes the names into the document's.
    void commit();

  private:
    std::string role(const std::string& type);
    bool targetKnows(const std::string& name) const;
    void mergeRoles();
    void mergeClasses(const std::function<QPDFObjectHandle(QPDFObjectHandle)>& value);

    StructureNames& out_;
    const StructureSource::Index& in_;
    std::map<std::string, std::string> roleNames_, newRoles_;
    std::set<std::string> newTypes_;
    std::map<std::string, std::string> classNames_;
    std::map<std::string, std::pair<std::string, QPDFObjectHandle>> newClasses_;
    std::map<std::string, QPDFObjectHandle> newIds_;
    std::map<size_t, std::string> ids_;           // by position in the part: the new ID
    std::map<std::string, std::string> idNames_;  // the source's IDs -> the document's
};

}  // namespace pdf
