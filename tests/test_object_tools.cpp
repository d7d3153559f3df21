// The general object tools of the engine: number and name trees written in one go, a free
// name on a clash, and a value written out for telling whether two values mean the same.

#include "pdf/detail/objects/object_tools.h"
#include "pdf/detail/objects/trees.h"

#include <QTest>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <climits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bounds both the kids of a node and the key/value pairs of a leaf. The row counts and depths in
// the number tree test are worked out from 64, so they must change along with it.
constexpr int kFanOut = 64;

// What a tree holds, walked by hand (/Kids, then /Nums or /Names), with the problems of its
// shape: a node of more than kFanOut entries, /Limits that do not bound a node's keys, a
// root with /Limits, leaves at different depths, keys out of order.
struct Walked {
    // Kept in walk order, so the keys below one node form an unbroken run; the /Limits check in
    // walk and the order check in walkTree both depend on that.
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> items;
    std::vector<std::string> problems;
    std::set<int> leafDepths;
};

// Negative, zero or positive, like strcmp. Two integers compare by value; other pairs compare by
// their raw string bytes, which std::string orders as unsigned, so \xfe sorts after c, as a name
// tree's order demands.
int compareKeys(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (a.isInteger() && b.isInteger())
        return a.getIntValue() < b.getIntValue() ? -1 : a.getIntValue() > b.getIntValue();
    return a.getStringValue().compare(b.getStringValue());
}

// Recurses depth first and appends to out, noting problems instead of stopping, so one run reports
// them together. A node's /Limits are checked last, because they can only be judged once its whole
// subtree has been gathered.
void walk(QPDFObjectHandle node, const char* leafKey, int depth, Walked& out) {
    const bool root = depth == 0;
    if (root && node.hasKey("/Limits"))
        out.problems.push_back("the root has /Limits");
    // Marks where this node's keys will begin. If a first leaf gave 64 items, the second leaf has
    // first = 64, and after its pairs are added items[64] and items.back() are the two keys its
    // /Limits must name.
    const size_t first = out.items.size();
    QPDFObjectHandle kids = node.getKey("/Kids");
    QPDFObjectHandle pairs = node.getKey(leafKey);
    if (kids.isArray()) {
        if (kids.getArrayNItems() > kFanOut)
            out.problems.push_back("a node of " + std::to_string(kids.getArrayNItems()) + " kids");
        for (QPDFObjectHandle kid : kids.aitems()) {
            if (!kid.isIndirect())
                out.problems.push_back("a kid that is not an indirect object");
            walk(kid, leafKey, depth + 1, out);
        }
    } else if (pairs.isArray()) {
        out.leafDepths.insert(depth);
        // The array alternates keys and values, so a full leaf of 64 entries has 128 elements.
        if (pairs.getArrayNItems() > 2 * kFanOut)
            out.problems.push_back("a leaf of " + std::to_string(pairs.getArrayNItems() / 2) +
                                   " entries");
        for (int i = 0; i + 1 < pairs.getArrayNItems(); i += 2)
            out.items.emplace_back(pairs.getArrayItem(i), pairs.getArrayItem(i + 1));
    } else {
        out.problems.push_back("a node with neither /Kids nor " + std::string(leafKey));
    }
    // A subtree that added nothing has no first or last key, and items[first] would lie past the
    // end.
    if (root || out.items.size() == first)
        return;
    QPDFObjectHandle limits = node.getKey("/Limits");
    if (!limits.isArray() || limits.getArrayNItems() != 2 ||
        compareKeys(limits.getArrayItem(0), out.items[first].first) != 0 ||
        compareKeys(limits.getArrayItem(1), out.items.back().first) != 0)
        out.problems.push_back("/Limits that do not bound the node's keys");
}

Walked walkTree(QPDFObjectHandle root, const char* leafKey) {
    Walked out;
    walk(root, leafKey, 0, out);
    // Compares neighbours over the whole list, so the step from one leaf to the next is checked
    // too. A duplicate key counts as out of order, and starting at 1 leaves nothing to compare in
    // a list of none or one.
    for (size_t i = 1; i < out.items.size(); ++i)
        if (compareKeys(out.items[i - 1].first, out.items[i].first) >= 0) {
            out.problems.push_back("keys out of order");
            break;
        }
    if (out.leafDepths.size() > 1)
        out.problems.push_back("leaves at different depths");
    return out;
}

QStringList asList(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    return list;
}

}  // namespace

// Qt Test calls a slot's _data partner first, then the slot once per row. Values streamed into a
// row must follow the order and types of the addColumn calls, while QFETCH picks them by column
// name.
class TestObjectTools : public QObject {
    Q_OBJECT

  private slots:
    void numberTreeHoldsItsItemsInNodesOfAtMost64_data();
    void numberTreeHoldsItsItemsInNodesOfAtMost64();
    void nameTreeKeepsEachKeysBytes_data();
    void nameTreeKeepsEachKeysBytes();
    void freeNameTakesTheFirstNameThatFits_data();
    void freeNameTakesTheFirstNameThatFits();
    void describedValuesMeanTheSameAcrossDocuments();
};

void TestObjectTools::numberTreeHoldsItsItemsInNodesOfAtMost64_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("depth");  // of the leaves, the root counted as 0
    // Even without items the root has to carry an empty leaf array, since walk reports a node that
    // has neither array.
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one") << 1 << 0;
    QTest::newRow("one full node") << 64 << 0;
    QTest::newRow("one more than a node") << 65 << 1;
    QTest::newRow("a full second level") << 64 * 64 << 1;
    // 4096 items fill 64 leaves, just as many as one root can hold. One more item needs a 65th
    // leaf, and so a level between root and leaves.
    QTest::newRow("one more than two levels") << 64 * 64 + 1 << 2;
    // 12305 items need 193 leaves, the last with 17 items if the others are full; 193 leaves need
    // 4 nodes above them, which fit under one root.
    QTest::newRow("three levels, the last nodes short") << 64 * 64 * 3 + 17 << 2;
}

void TestObjectTools::numberTreeHoldsItsItemsInNodesOfAtMost64() {
    QFETCH(int, count);
    QFETCH(int, depth);
    QPDF pdf;
    pdf.emptyPDF();
    std::vector<std::pair<long long, QPDFObjectHandle>> items;
    // The keys run 1, 4, 7 and so on, so a key plus one is 2, 5, 8 and belongs to no item; the
    // reader check below relies on these gaps.
    for (int i = 0; i < count; ++i)  // keys with gaps, as a parent tree's are not
        items.emplace_back(3LL * i + 1, QPDFObjectHandle::newInteger(i));
    QPDFObjectHandle root = pdf::writeNumberTree(pdf, items);
    // walk checks that the kids are indirect objects but not the root, so that is tested here.
    QVERIFY(root.isIndirect());

    Walked tree = walkTree(root, "/Nums");
    QCOMPARE(asList(tree.problems), QStringList());
    // A failed QCOMPARE leaves the function, so the loop below can index both lists by the same i.
    QCOMPARE(tree.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        QCOMPARE(tree.items[i].first.getIntValue(), items[i].first);
        QCOMPARE(tree.items[i].second.getIntValue(), items[i].second.getIntValue());
    }
    // An empty problem list has already ruled out a second depth, so the first element stands for
    // the whole set.
    QCOMPARE(*tree.leafDepths.begin(), depth);

    // qpdf's reader finds every key, and none between them.
    QPDFNumberTreeObjectHelper reader(root, pdf, false);
    // A stride of 97 is no multiple of 64, so the samples fall on differing places within the
    // leaves.
    for (size_t i = 0; i < items.size(); i += 97) {
        QPDFObjectHandle found;
        QVERIFY(reader.findObject(items[i].first, found));
        QCOMPARE(found.getIntValue(), items[i].second.getIntValue());
        QVERIFY(!reader.hasIndex(items[i].first + 1));
    }
}

void TestObjectTools::nameTreeKeepsEachKeysBytes_data() {
    QTest::addColumn<std::vector<std::string>>("keys");  // sorted by their bytes
    QTest::newRow("plain") << std::vector<std::string>{"h-title", "th-name"};
    // An element's /ID as a word processor writes it: PDFDocEncoding, or UTF-16 with its
    // byte order mark. The tree must hold the very bytes the element holds.
    QTest::newRow("PDFDocEncoding and UTF-16") << std::vector<std::string>{
        "caf\xe9", std::string("\xfe\xff\x00x\x30\x42", 6), std::string("\xfe\xff\x65\xe5", 4)};
    // The explicit length matters: built from the literal alone, the string would end at the NUL
    // and hold just "a".
    QTest::newRow("a NUL inside") << std::vector<std::string>{std::string("a\0b", 3), "b"};
    std::vector<std::string> many;
    // Padding to five digits makes byte order agree with number order: 42 becomes "id-00042",
    // whereas an unpadded "id-10" would sort before "id-9". 5000 keys need at least 79 leaves,
    // more than one root holds.
    for (int i = 0; i < 5000; ++i)
        many.push_back("id-" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i));
    QTest::newRow("many, in several levels") << many;
}

void TestObjectTools::nameTreeKeepsEachKeysBytes() {
    QFETCH(std::vector<std::string>, keys);
    QPDF pdf;
    pdf.emptyPDF();
    std::vector<std::pair<std::string, QPDFObjectHandle>> items;
    // Each value is its key's index, so a value stored beside the wrong key shows up.
    for (size_t i = 0; i < keys.size(); ++i)
        items.emplace_back(keys[i], QPDFObjectHandle::newInteger(static_cast<long long>(i)));
    Walked tree = walkTree(pdf::writeNameTree(pdf, items), "/Names");
    QCOMPARE(asList(tree.problems), QStringList());
    QCOMPARE(tree.items.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        QVERIFY(tree.items[i].first.isString());
        // getStringValue returns the stored bytes; comparing through getUTF8Value could let a key
        // pass that had been re-encoded.
        QCOMPARE(tree.items[i].first.getStringValue(), keys[i]);
        QCOMPARE(tree.items[i].second.getIntValue(), static_cast<long long>(i));
    }
}

void TestObjectTools::freeNameTakesTheFirstNameThatFits_data() {
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("expected");  // empty for none
    QTest::addColumn<int>("nextAfter");
    QTest::newRow("free as it is") << QStringList{u"/Other"_qs} << 2 << 1000 << u"/P"_qs << 2;
    QTest::newRow("taken: the first number")
        << QStringList{u"/P"_qs} << 2 << 1000 << u"/P_2"_qs << 3;
    QTest::newRow("taken with numbers")
        << QStringList{u"/P"_qs, u"/P_2"_qs, u"/P_3"_qs} << 2 << 1000 << u"/P_4"_qs << 5;
    QTest::newRow("numbers already asked are not asked again")
        << QStringList{u"/P"_qs} << 7 << 1000 << u"/P_7"_qs << 8;
    QTest::newRow("a free number beyond a gap")
        << QStringList{u"/P"_qs, u"/P_2"_qs, u"/P_4"_qs} << 2 << 1000 << u"/P_3"_qs << 4;
    // The last number is itself tried: /P_2 and /P_3 are both asked, and next ends at 4, one past
    // the last.
    QTest::newRow("none up to the last")
        << QStringList{u"/P"_qs, u"/P_2"_qs, u"/P_3"_qs} << 2 << 3 << QString() << 4;
    QTest::newRow("no numbers to try") << QStringList{u"/P"_qs} << 5 << 4 << QString() << 5;
}

void TestObjectTools::freeNameTakesTheFirstNameThatFits() {
    QFETCH(QStringList, taken);
    QFETCH(int, next);
    QFETCH(int, last);
    QFETCH(QString, expected);
    QFETCH(int, nextAfter);
    // Records each candidate in the order asked. The callback answers true when a name is free,
    // and freeName moves next past the numbers it tried, so a later call can carry on from there.
    QStringList asked;
    const std::optional<std::string> name =
        pdf::freeName("/P", '_', next, last, [&](const std::string& candidate) {
            asked.append(QString::fromStdString(candidate));
            return !taken.contains(QString::fromStdString(candidate));
        });
    QCOMPARE(name ? QString::fromStdString(*name) : QString(), expected);
    QCOMPARE(next, nextAfter);
    QCOMPARE(asked.first(), u"/P"_qs);
    const qsizetype askedCount = asked.size();
    asked.removeDuplicates();
    QCOMPARE(asked.size(), askedCount);  // no name asked twice
}

void TestObjectTools::describedValuesMeanTheSameAcrossDocuments() {
    QPDF one, two;
    one.emptyPDF();
    two.emptyPDF();
    // The attributes are a separate indirect object, so the entry holds only a reference to them.
    // Each call makes a new object with a new number.
    const auto classOf = [](QPDF& pdf, const std::string& border) {
        QPDFObjectHandle attributes = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /O /Layout /BorderStyle " + border + " >>"));
        QPDFObjectHandle entry = QPDFObjectHandle::parse("<< /Width 2 >>");
        entry.replaceKey("/Attributes", attributes);
        return entry;
    };
    const int depth = 32;
    // The same meaning, whatever object numbers the documents give its parts.
    two.makeIndirectObject(QPDFObjectHandle::parse("<< /Unrelated true >>"));
    QCOMPARE(pdf::describeValue(classOf(one, "/Solid"), depth),
             pdf::describeValue(classOf(two, "/Solid"), depth));
    // The difference lies behind the reference, so it is seen only if the description follows
    // references into the object.
    QVERIFY(pdf::describeValue(classOf(one, "/Solid"), depth) !=
            pdf::describeValue(classOf(two, "/Dashed"), depth));
    // A value that contains itself is written out to the depth given, and no further.
    QPDFObjectHandle loop = one.makeIndirectObject(QPDFObjectHandle::parse("<< /A 1 >>"));
    loop.replaceKey("/Self", loop);
    // The question mark stands where the depth ran out; nothing in the dictionary itself contains
    // one. The size bound catches growth that is out of proportion to 32 levels, and the shorter
    // text for depth 2 shows that the argument is obeyed.
    const std::string looped = pdf::describeValue(loop, depth);
    QVERIFY(looped.find('?') != std::string::npos);
    QVERIFY(looped.size() < 4096);
    QVERIFY(pdf::describeValue(loop, 2).size() < looped.size());
}

QTEST_APPLESS_MAIN(TestObjectTools)
#include "test_object_tools.moc"
