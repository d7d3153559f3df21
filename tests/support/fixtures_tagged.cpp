/*
 * Writes a three-page tagged document and reads structure trees back, as comparable text lines or
 * as a list of inconsistencies. The writer gives pages, annotations and a form XObject numeric
 * keys, and the parent tree leads from those keys back to the structure elements. TreeReader opens
 * a file and holds the page indexes, role map and class map that both readers use. structureLines
 * describes the tree from the top down, while structureProblems also checks the way back from
 * content to element, the IDs and the header references.
 */
#include "tests/support/fixtures_tagged.h"
#include "tests/support/fixtures_forms.h"
#include "tests/support/fixtures_judges.h"

#include <QProcess>
#include <QTest>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <algorithm>
#include <map>
#include <set>

namespace fixture {

namespace {

QPDFObjectHandle name(const std::string& text) {
    return QPDFObjectHandle::newName(text);
}

// One line of text as a marked-content sequence, with font /F1, which the resources in force must
// define. `text` goes into the PDF string unescaped, so it must hold no backslash or unbalanced
// parenthesis.
std::string markedText(const std::string& tag, int mcid, int y, int size, const std::string& text,
                       int x = 72) {
    return tag + " <</MCID " + std::to_string(mcid) + ">> BDC BT /F1 " + std::to_string(size) +
           " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET EMC\n";
}

}  // namespace

void writeTaggedPdf(const QString& path, const Tagged& tagged) {
    PdfBuilder pdf;
    addTaggedPages(pdf, tagged);
    pdf.save(path, "1.7");
}

// Draws the pages first, then builds the elements, then ties the two together through the parent
// tree. Keys start at 0 and the catalog's structure entries are replaced, so use it once per
// builder.
void addTaggedPages(PdfBuilder& pdf, const Tagged& t) {
    const std::string& n = t.name;
    // Content numbers restart at 0 on each page. Each is also the element's position in that
    // page's parent tree array below, so a change here needs the same change there.
    QPDFObjectHandle p1 = pdf.addPage(n + "-1", {},
                                      markedText("/Heading1", 0, 650, 18, n + " Title") +
                                          markedText("/P", 1, 620, 12, n + " first paragraph") +
                                          markedText("/P", 2, 600, 12, n + " long paragraph"));
    // The form is drawn outside the page's marked sequences because its caption carries a mark of
    // its own.
    QPDFObjectHandle p2 = pdf.addPage(n + "-2", {},
                                      markedText("/P", 0, 650, 12, n + " runs on here") +
                                          markedText("/TH", 1, 600, 12, n + " Name") +
                                          markedText("/TH", 2, 600, 12, n + " Count", 300) +
                                          markedText("/TD", 3, 580, 12, n + " apples") +
                                          markedText("/TD", 4, 580, 12, n + " 12", 300) +
                                          "/Figure <</MCID 5>> BDC 0.5 g 72 300 100 80 re f EMC\n"
                                          "q 1 0 0 1 72 200 cm /Fm1 Do Q\n");
    QPDFObjectHandle p3 = pdf.addPage(n + "-3", {},
                                      markedText("/P", 0, 650, 12, n + " See") +
                                          markedText("/Link", 1, 630, 12, n + " the first page"));
    // The link is fetched as the page's first annotation, so it has to be added before the text
    // field puts its widget there.
    addLink(pdf, p3, p1);
    QPDFObjectHandle annot = p3.getKey("/Annots").getArrayItem(0);
    QPDFObjectHandle field = addTextField(pdf, p3, n + "-field", n + " filled in");
    // /S makes the tab order follow the structure tree.
    for (QPDFObjectHandle page : {p1, p2, p3})
        page.replaceKey("/Tabs", name("/S"));

    QPDFObjectHandle root = pdf.indirect("<< /Type /StructTreeRoot >>");
    // Creates an element and hangs it at the end of its parent's /K, so the order of the calls
    // below is the reading order. The root is no /StructElem and is skipped here; its /K is set by
    // hand. An empty `page` leaves out /Pg.
    const auto element = [&](const std::string& type, QPDFObjectHandle parent,
                             QPDFObjectHandle page, std::vector<int> mcids = {}) {
        QPDFObjectHandle e = pdf.indirect("<< /Type /StructElem /K [] >>");
        e.replaceKey("/S", name(type));
        e.replaceKey("/P", parent);
        if (page.isInitialized())
            e.replaceKey("/Pg", page);
        for (int mcid : mcids)
            e.getKey("/K").appendItem(QPDFObjectHandle::newInteger(mcid));
        if (parent.getKey("/Type").isNameAndEquals("/StructElem"))
            parent.getKey("/K").appendItem(e);
        return e;
    };
    QPDFObjectHandle document = element(t.documentType, root, {});
    root.replaceKey("/K", QPDFObjectHandle::newArray({document}));
    QPDFObjectHandle heading = element("/Heading1", document, p1, {0});
    heading.replaceKey("/ID", QPDFObjectHandle::newString("h-title"));
    QPDFObjectHandle para1 = element("/P", document, p1, {1});
    QPDFObjectHandle para2 = element("/P", document, p1, {2});
    // This paragraph starts on page 1 and goes on over page 2. A bare number would mean content 0
    // of page 1, its /Pg, so the second part needs a reference that names its own page.
    QPDFObjectHandle runOn = pdf.object("<< /Type /MCR /MCID 0 >>");
    runOn.replaceKey("/Pg", p2);
    para2.getKey("/K").appendItem(runOn);
    QPDFObjectHandle table = element("/Table", document, p2);
    table.replaceKey("/A", pdf.object("<< /O /Layout /Placement /Block >>"));
    // Rows have no /Pg since they hold no content themselves; each cell names its page.
    QPDFObjectHandle row1 = element("/TR", table, {}), row2 = element("/TR", table, {});
    QPDFObjectHandle th1 = element("/TH", row1, p2, {1}), th2 = element("/TH", row1, p2, {2});
    for (QPDFObjectHandle th : {th1, th2})
        th.replaceKey("/A", pdf.object("<< /O /Table /Scope /Column >>"));
    th1.replaceKey("/ID", QPDFObjectHandle::newString("th-name"));
    QPDFObjectHandle td1 = element("/TD", row2, p2, {3}), td2 = element("/TD", row2, p2, {4});
    // The cell points at its header by ID, so this string has to match the /ID of th1 and its
    // entry in the ID tree.
    td1.replaceKey("/A", pdf.object("<< /O /Table /Headers [(th-name)] >>"));
    // A caption drawn by a form XObject: its marked content belongs to the stream.
    QPDFObjectHandle captionForm =
        pdf.stream(markedText("/Caption", 0, 10, 10, n + " caption in a form", 0),
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 300 30] >>");
    // A form does not rely on the page's resources, so the /F1 its text selects is defined again
    // here.
    QPDFObjectHandle captionFonts = pdf.object("<< /Font << >> >>");
    captionFonts.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    captionForm.getDict().replaceKey("/Resources", captionFonts);
    p2.getKey("/Resources")
        .replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", captionForm}}));
    QPDFObjectHandle figure = element("/Figure", document, p2, {5});
    figure.replaceKey("/Alt", QPDFObjectHandle::newUnicodeString(n + " chart of sales"));
    figure.replaceKey("/C", name("/Box"));
    QPDFObjectHandle caption = element("/Caption", document, p2);
    // /Stm says that number 0 counts inside the form's stream. Without it the reference would mean
    // content 0 of page 2, which is the running paragraph.
    QPDFObjectHandle inForm = pdf.object("<< /Type /MCR /MCID 0 >>");
    inForm.replaceKey("/Pg", p2);
    inForm.replaceKey("/Stm", captionForm);
    caption.getKey("/K").appendItem(inForm);
    QPDFObjectHandle para3 = element("/P", document, p3, {0});
    QPDFObjectHandle link = element("/Link", para3, p3, {1});
    // An object reference ties a whole annotation to the element; the link holds both its marked
    // text and its annotation.
    QPDFObjectHandle objr = pdf.object("<< /Type /OBJR >>");
    objr.replaceKey("/Pg", p3);
    objr.replaceKey("/Obj", annot);
    link.getKey("/K").appendItem(objr);
    QPDFObjectHandle form = element("/Form", document, p3);
    // No /Pg here: the page comes from the form element, which names page 3.
    QPDFObjectHandle fieldRef = pdf.object("<< /Type /OBJR >>");
    fieldRef.replaceKey("/Obj", field);
    form.getKey("/K").appendItem(fieldRef);
    form.replaceKey("/Alt", QPDFObjectHandle::newUnicodeString(n + " name field"));

    // Pages and the form XObject use the plural key, which leads to an array indexed by content
    // number. Annotations use the singular one, which leads straight to one element. The six share
    // one number space, so no key may repeat.
    p1.replaceKey("/StructParents", QPDFObjectHandle::newInteger(0));
    p2.replaceKey("/StructParents", QPDFObjectHandle::newInteger(1));
    p3.replaceKey("/StructParents", QPDFObjectHandle::newInteger(2));
    annot.replaceKey("/StructParent", QPDFObjectHandle::newInteger(3));
    field.replaceKey("/StructParent", QPDFObjectHandle::newInteger(4));
    captionForm.getDict().replaceKey("/StructParents", QPDFObjectHandle::newInteger(5));
    const auto array = [&](std::vector<QPDFObjectHandle> items) {
        return pdf.qpdf().makeIndirectObject(QPDFObjectHandle::newArray(items));
    };
    // Each array lists the owners of content 0, 1, 2 and so on. On page 2 (key 1), content 3 is
    // "apples", and index 3 is td1. The long paragraph stands in both key 0 and key 1 because it
    // has content on both pages. Keys have to ascend.
    root.replaceKey(
        "/ParentTree",
        QPDFObjectHandle::newDictionary(
            {{"/Nums",
              QPDFObjectHandle::newArray(
                  {QPDFObjectHandle::newInteger(0), array({heading, para1, para2}),
                   QPDFObjectHandle::newInteger(1), array({para2, th1, th2, td1, td2, figure}),
                   QPDFObjectHandle::newInteger(2), array({para3, link}),
                   QPDFObjectHandle::newInteger(3), link, QPDFObjectHandle::newInteger(4), form,
                   QPDFObjectHandle::newInteger(5), array({caption})})}}));
    // One above the highest key in use, 5.
    root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(6));
    QPDFObjectHandle roles = QPDFObjectHandle::newDictionary();
    // /Heading1 is no standard type and needs a role. The extra roles are written last, so an
    // entry there for the same type replaces the one set here.
    roles.replaceKey("/Heading1", name(t.headingRole));
    if (!t.documentRole.empty())
        roles.replaceKey("/Document", name(t.documentRole));
    for (const auto& [type, role] : t.moreRoles)
        roles.replaceKey(type, name(role));
    root.replaceKey("/RoleMap", roles);
    // The figure takes these attributes through its class name /Box instead of an /A of its own.
    QPDFObjectHandle box = pdf.object("<< /O /Layout >>");
    box.replaceKey("/BorderStyle", name(t.boxBorder));
    root.replaceKey("/ClassMap", QPDFObjectHandle::newDictionary({{"/Box", box}}));
    // A name tree is searched by order, so "h-title" has to stay before "th-name".
    root.replaceKey("/IDTree",
                    QPDFObjectHandle::newDictionary(
                        {{"/Names", QPDFObjectHandle::newArray(
                                        {QPDFObjectHandle::newString("h-title"), heading,
                                         QPDFObjectHandle::newString("th-name"), th1})}}));
    QPDFObjectHandle catalog = pdf.qpdf().getRoot();
    catalog.replaceKey("/StructTreeRoot", root);
    catalog.replaceKey("/MarkInfo", pdf.object("<< /Marked true >>"));
    catalog.replaceKey("/Lang", QPDFObjectHandle::newString(t.lang));
}

namespace {

// Types that need no role map, with their leading slash as qpdf gives names. A type found here is
// never looked up in the map, so a role given to /Document does not change how it is read.
const std::set<std::string> kStandardTypes{
    "/Document", "/Part",    "/Art",   "/Sect",      "/Div",     "/BlockQuote", "/Caption",
    "/TOC",      "/TOCI",    "/Index", "/NonStruct", "/Private", "/P",          "/H",
    "/H1",       "/H2",      "/H3",    "/H4",        "/H5",      "/H6",         "/L",
    "/LI",       "/Lbl",     "/LBody", "/Table",     "/TR",      "/TH",         "/TD",
    "/THead",    "/TBody",   "/TFoot", "/Span",      "/Quote",   "/Note",       "/Reference",
    "/BibEntry", "/Code",    "/Link",  "/Annot",     "/Ruby",    "/RB",         "/RT",
    "/RP",       "/Warichu", "/WT",    "/WP",        "/Figure",  "/Formula",    "/Form"};

// /K may be missing, one kid or an array; callers get a list in each case.
std::vector<QPDFObjectHandle> kidsOf(QPDFObjectHandle element) {
    QPDFObjectHandle k = element.getKey("/K");
    if (k.isArray())
        return k.getArrayAsVector();
    if (k.isNull())
        return {};
    return {k};
}

// /Type is optional on an element, so /S decides. Content and object references are ruled out by
// their own types.
bool isElement(QPDFObjectHandle kid) {
    return kid.isDictionary() && kid.getKey("/S").isName() &&
           !kid.getKey("/Type").isNameAndEquals("/MCR") &&
           !kid.getKey("/Type").isNameAndEquals("/OBJR");
}

// The handles here belong to `pdf`, so they must not be used after the reader is gone. Where the
// file has no structure tree, `roles` stays empty and `classes` unset, so callers test `root`
// first.
struct TreeReader {
    QPDF pdf;
    std::vector<QPDFObjectHandle> pages;
    std::map<QPDFObjGen, int> pageIndex;
    std::map<std::string, std::string> roles;
    QPDFObjectHandle root, classes;
    std::set<QPDFObjGen> seen;

    explicit TreeReader(const QString& path) {
        pdf.processFile(path.toUtf8().constData());
        pages = pdf.getAllPages();
        for (size_t i = 0; i < pages.size(); ++i)
            pageIndex[pages[i].getObjGen()] = static_cast<int>(i);
        root = pdf.getRoot().getKey("/StructTreeRoot");
        if (!root.isDictionary())
            return;
        QPDFObjectHandle roleMap = root.getKey("/RoleMap");
        if (roleMap.isDictionary())
            for (const std::string& key : roleMap.getKeys())
                roles[key] = roleMap.getKey(key).getName();
        classes = root.getKey("/ClassMap");
    }
    // The index of `page`, or `otherwise` when the entry is missing or is no page of this file.
    // Passing the parent's page as `otherwise` is how children inherit /Pg.
    int pageOf(QPDFObjectHandle page, int otherwise) const {
        auto found = page.isIndirect() ? pageIndex.find(page.getObjGen()) : pageIndex.end();
        return found == pageIndex.end() ? otherwise : found->second;
    }
    // The standard type `type` stands for, as the format resolves it: a standard type stands
    // for itself; another follows the role map until it meets one. "/?" where it meets none.
    std::string standard(std::string type) const {
        // With /Heading1 mapped to /H1, one step ends the loop. The limit of 64 ends a map that
        // runs in circles, which then gives "/?".
        for (int i = 0; i < 64 && !isStandard(type); ++i) {
            auto next = roles.find(type);
            if (next == roles.end())
                break;
            type = next->second;
        }
        return isStandard(type) ? type : std::string("/?");
    }
    static bool isStandard(const std::string& type) { return kStandardTypes.count(type) > 0; }
};

std::string text(QPDFObjectHandle value) {
    return value.isString() ? value.getUTF8Value() : std::string();
}

// The lines of `element` and below; whether it has content on `onlyPage` (or any, without).
bool readElement(TreeReader& tree, QPDFObjectHandle element, int depth, int page,
                 const std::string& lang, int onlyPage, QStringList& lines) {
    // An element reached a second time adds no line and counts as having no content, which also
    // stops a tree that loops.
    if ((element.isIndirect() && !tree.seen.insert(element.getObjGen()).second) ||
        lines.size() > 100000)
        return false;
    page = tree.pageOf(element.getKey("/Pg"), page);
    std::string line =
        std::to_string(depth) + " " + tree.standard(element.getKey("/S").getName()).substr(1);
    if (element.hasKey("/Alt"))
        line += " alt=" + text(element.getKey("/Alt"));
    if (element.hasKey("/ActualText"))
        line += " actual=" + text(element.getKey("/ActualText"));
    // The language is inherited, and is written at the top level or where it differs from the
    // parent's.
    const std::string own = element.hasKey("/Lang") ? text(element.getKey("/Lang")) : lang;
    if (depth == 1 || own != lang)
        line += " lang=" + own;
    QPDFObjectHandle classes = element.getKey("/C");
    // Writes what the class stands for and not its name, so files that name the same class
    // differently still give the same line.
    if (classes.isName() && tree.classes.isDictionary())
        line += " class=" + tree.classes.getKey(classes.getName()).unparseResolved();
    if (element.hasKey("/A")) {
        // Header cells are named by ID, which a merged file may have had to change; the
        // structure problems check where they lead.
        QPDFObjectHandle attributes = element.getKey("/A");
        if (attributes.isDictionary() && attributes.hasKey("/Headers")) {
            // The copy keeps the removal out of the document: the handle refers to the shared
            // dictionary, not to a private one.
            attributes = attributes.shallowCopy();
            attributes.removeKey("/Headers");
            line += " headers";
        }
        line += " " + attributes.unparseResolved();
    }
    QStringList below;
    bool has = false;
    // Adds one piece of content to the line as page and number. With a page chosen, other pages'
    // content is left out and the page is written as 0, so the lines can be compared with those of
    // a file holding just that page. Content 1 on page 2 reads "p2:1" unfiltered and "p0:1" with
    // `onlyPage` 2.
    const auto item = [&](int itemPage, const std::string& what) {
        if (onlyPage >= 0 && itemPage != onlyPage)
            return;
        has = true;
        line += " p" + std::to_string(onlyPage >= 0 ? 0 : itemPage) + ":" + what;
    };
    for (QPDFObjectHandle kid : kidsOf(element)) {
        if (kid.isInteger()) {
            item(page, std::to_string(kid.getIntValue()));
        } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/MCR")) {
            item(tree.pageOf(kid.getKey("/Pg"), page),
                 std::to_string(kid.getKey("/MCID").getIntValue()));
        } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR")) {
            // Annotations have no content number, so their subtype stands in its place, such as
            // "Link".
            item(tree.pageOf(kid.getKey("/Pg"), page),
                 kid.getKey("/Obj").getKey("/Subtype").getName().substr(1));
        } else if (isElement(kid)) {
            // The call stands before `|| has` on purpose: the other way round, kids after the
            // first one with content would not be read.
            has = readElement(tree, kid, depth + 1, page, own, onlyPage, below) || has;
        }
    }
    // With a page chosen, an element stays if it or something below it has content there, so the
    // ancestors of such content are kept. Without one, empty elements are listed too.
    if (onlyPage >= 0 && !has)
        return false;
    // Kids' lines were gathered apart because the element's own line is complete only after the
    // last kid, yet has to come first.
    lines.append(QString::fromStdString(line));
    lines.append(below);
    return true;
}

}  // namespace

// A negative `onlyPage` takes the whole document. The walk starts with page -1, meaning none known
// yet, and the catalog's language, which top elements inherit.
QStringList structureLines(const QString& path, int onlyPage) {
    TreeReader tree(path);
    QStringList lines;
    if (!tree.root.isDictionary())
        return lines;
    const std::string lang = text(tree.pdf.getRoot().getKey("/Lang"));
    for (QPDFObjectHandle kid : kidsOf(tree.root))
        if (isElement(kid))
            readElement(tree, kid, 1, -1, lang, onlyPage, lines);
    return lines;
}

// Works in an order the checks depend on: keys on pages and annotations, then the parent tree,
// then a walk over the elements, then the checks that need the finished walk. An empty list means
// none of these checks found anything.
QStringList structureProblems(const QString& path) {
    TreeReader tree(path);
    QStringList problems;
    // Stops at 50 entries, so one broken link repeated throughout a file does not flood the test
    // output.
    const auto problem = [&](const std::string& text) {
        if (problems.size() < 50)
            problems.append(QString::fromStdString(text));
    };
    // Every key a page, form XObject or annotation holds, and what it belongs to.
    std::map<long long, std::string> keys;
    const auto key = [&](QPDFObjectHandle holder, const char* which, const std::string& what) {
        QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
        if (!dict.getKey(which).isInteger())
            return;
        const long long k = dict.getKey(which).getIntValue();
        // The first holder of a key keeps it; a later one with the same key is reported together
        // with the first.
        if (!keys.emplace(k, what).second)
            problem(what + " has key " + std::to_string(k) + " as " + keys[k] + " has");
    };
    for (size_t i = 0; i < tree.pages.size(); ++i) {
        key(tree.pages[i], "/StructParents", "page " + std::to_string(i));
        QPDFObjectHandle annots = tree.pages[i].getKey("/Annots");
        if (annots.isArray())
            for (QPDFObjectHandle annot : annots.aitems())
                key(annot, "/StructParent", "an annotation of page " + std::to_string(i));
    }
    // No structure tree is fine as long as nothing still carries a key into one.
    if (!tree.root.isDictionary()) {
        if (!keys.empty())
            problem("parent tree keys without a structure tree");
        return problems;
    }
    QPDFObjectHandle markInfo = tree.pdf.getRoot().getKey("/MarkInfo");
    if (!markInfo.isDictionary() || !markInfo.getKey("/Marked").isBool() ||
        !markInfo.getKey("/Marked").getBoolValue())
        problem("not marked as tagged");
    // The number tree flattened into a map, so that each lookup below is direct whatever the
    // tree's nesting.
    std::map<long long, QPDFObjectHandle> parents;
    QPDFObjectHandle parentTree = tree.root.getKey("/ParentTree");
    if (parentTree.isDictionary())
        for (auto [k, value] : QPDFNumberTreeObjectHelper(parentTree, tree.pdf))
            parents[k] = value;
    // A missing entry counts as 0, so any key from 0 up is then reported. With highest key 5, a
    // value of 6 passes and 5 does not.
    const long long next = tree.root.getKey("/ParentTreeNextKey").isInteger()
                               ? tree.root.getKey("/ParentTreeNextKey").getIntValue()
                               : 0;
    if (!parents.empty() && parents.rbegin()->first >= next)
        problem("/ParentTreeNextKey is not above every key");
    // Identity means the same object number; direct objects have none of their own, so they never
    // match.
    const auto same = [](QPDFObjectHandle a, QPDFObjectHandle b) {
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    };
    std::map<std::string, QPDFObjGen> elementIds;
    std::map<std::string, std::pair<int, std::string>> idTops;  // ID -> top element, type
    std::vector<std::pair<int, std::string>> headerUses;        // top element, ID named
    std::set<QPDFObjGen> seen;
    // Index of the root's kid being walked. IDs and header uses are stored with it, to be compared
    // after the walk.
    int top = -1;
    // Held in a std::function so that the lambda can call itself. `page` is the parent's page, or
    // -1, until the element names its own.
    std::function<void(QPDFObjectHandle, QPDFObjectHandle, int)> walk =
        [&](QPDFObjectHandle element, QPDFObjectHandle parent, int page) {
            if (!seen.insert(element.getObjGen()).second) {
                problem("an element appears twice");
                return;
            }
            const std::string type = element.getKey("/S").getName();
            if (element.getKey("/ID").isString())
                idTops[element.getKey("/ID").getStringValue()] = {top, tree.standard(type)};
            QPDFObjectHandle headers = element.getKey("/A").isDictionary()
                                           ? element.getKey("/A").getKey("/Headers")
                                           : QPDFObjectHandle::newNull();
            if (headers.isArray())
                for (QPDFObjectHandle header : headers.aitems())
                    headerUses.emplace_back(top, header.getStringValue());
            // An unresolved type comes back as "/?", which is not in the set.
            if (!kStandardTypes.count(tree.standard(type)))
                problem(type + " stands for no standard type");
            if (!same(element.getKey("/P"), parent))
                problem(type + " names another parent");
            if (element.getKey("/ID").isString())
                elementIds[element.getKey("/ID").getStringValue()] = element.getObjGen();
            QPDFObjectHandle classes = element.getKey("/C");
            if (classes.isName() &&
                (!tree.classes.isDictionary() || !tree.classes.hasKey(classes.getName())))
                problem(type + " has a class the class map lacks");
            page = tree.pageOf(element.getKey("/Pg"), page);
            // Follows the way back from content: the owner's /StructParents picks an array from
            // the parent tree, and the entry at `mcid` has to be this very element. For content 3
            // of a page with key 1, that is entry 3 of the array under key 1. A missing key, a
            // short array or another element is reported alike.
            const auto content = [&](QPDFObjectHandle owner, long long mcid) {
                QPDFObjectHandle dict = owner.isStream() ? owner.getDict() : owner;
                QPDFObjectHandle k = dict.isDictionary() ? dict.getKey("/StructParents")
                                                         : QPDFObjectHandle::newNull();
                QPDFObjectHandle list = k.isInteger() && parents.count(k.getIntValue())
                                            ? parents[k.getIntValue()]
                                            : QPDFObjectHandle::newNull();
                if (!list.isArray() || mcid >= list.getArrayNItems() ||
                    !same(list.getArrayItem(static_cast<int>(mcid)), element))
                    problem(type + ": content " + std::to_string(mcid) +
                            " is not in the parent tree");
            };
            for (QPDFObjectHandle kid : kidsOf(element)) {
                if (kid.isInteger()) {
                    if (page < 0)
                        problem(type + " has content on no page");
                    else
                        content(tree.pages[size_t(page)], kid.getIntValue());
                } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/MCR")) {
                    const int on = tree.pageOf(kid.getKey("/Pg"), page);
                    // Content in a form is looked up through the stream's own key, so no page is
                    // needed for it.
                    if (kid.getKey("/Stm").isStream())
                        content(kid.getKey("/Stm"), kid.getKey("/MCID").getIntValue());
                    else if (on < 0)
                        problem(type + " has content on no page");
                    else
                        content(tree.pages[size_t(on)], kid.getKey("/MCID").getIntValue());
                } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR")) {
                    QPDFObjectHandle object = kid.getKey("/Obj");
                    // The value under an annotation's key is the element itself, not an array.
                    QPDFObjectHandle k = object.getKey("/StructParent");
                    if (!k.isInteger() || !same(parents[k.getIntValue()], element))
                        problem(type + ": object reference is not in the parent tree");
                    // The annotation must also stand in its page's /Annots; a reference to one
                    // left off the page is reported.
                    const int on = tree.pageOf(kid.getKey("/Pg"), page);
                    QPDFObjectHandle annots = on >= 0 ? tree.pages[size_t(on)].getKey("/Annots")
                                                      : QPDFObjectHandle::newNull();
                    bool found = false;
                    if (annots.isArray())
                        for (QPDFObjectHandle annot : annots.aitems())
                            found = found || same(annot, object);
                    if (!found)
                        problem(type + ": referenced annotation is not on its page");
                } else if (isElement(kid)) {
                    walk(kid, element, page);
                }
            }
        };
    for (QPDFObjectHandle kid : kidsOf(tree.root))
        if (isElement(kid)) {
            // Counted before the walk, so the first top element is number 0.
            ++top;
            walk(kid, tree.root, -1);
        }
    // Checked after the walk because a cell may name a header that comes later in the tree. The ID
    // must belong to a /TH, after roles are resolved, under the same top element as the cell.
    for (const auto& [usedIn, id] : headerUses)
        if (!idTops.count(id) || idTops[id] != std::make_pair(usedIn, std::string("/TH")))
            problem("a cell's header " + id + " is no header cell of its own table");
    // The opposite direction: what the parent tree lists must have been met in the walk. Null
    // entries are allowed, as content numbers without an element leave gaps.
    for (auto [k, value] : parents) {
        std::vector<QPDFObjectHandle> listed =
            value.isArray() ? value.getArrayAsVector() : std::vector<QPDFObjectHandle>{value};
        for (QPDFObjectHandle e : listed)
            if (!e.isNull() && !seen.count(e.getObjGen()))
                problem("parent tree key " + std::to_string(k) +
                        " names an element not in the tree");
    }
    QPDFObjectHandle idTree = tree.root.getKey("/IDTree");
    std::map<std::string, QPDFObjGen> treeIds;
    if (idTree.isDictionary())
        for (auto [id, element] : QPDFNameTreeObjectHelper(idTree, tree.pdf))
            if (!treeIds.emplace(id, element.getObjGen()).second)
                problem("ID " + id + " twice in the ID tree");
    // Compares names and object numbers both ways: an ID missing from the tree, one left over in
    // it, or one leading to another element all count. Without an ID tree, this passes only if no
    // element has an ID.
    if (treeIds != elementIds)
        problem("the ID tree and the elements' IDs differ");
    return problems;
}

// Poppler's own reading of the structure with its text, a view independent of the qpdf-based
// readers above. Empty when pdfinfo could not run or reported an error.
QString popplerStructure(const QString& path) {
    QProcess pdfinfo;
    if (!runTool(pdfinfo, u"pdfinfo"_qs, {u"-struct-text"_qs, path}) || pdfinfo.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdfinfo.readAllStandardOutput());
}

}  // namespace fixture
