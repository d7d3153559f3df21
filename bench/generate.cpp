// Makes the benchmark's input files.
//
//   pdftool-benchgen text PAGES OUT.pdf          pages of text sharing one standard font
//   pdftool-benchgen images PAGES KB OUT.pdf     each page with an image of its own
//   pdftool-benchgen shared PAGES IMAGES KB OUT.pdf
//                                                pages sharing one /Resources of IMAGES images,
//                                                each page drawing one of them
//   pdftool-benchgen fields PAGES OUT.pdf        text pages with one form field that has a
//                                                widget on every page (a name in each header)
//   pdftool-benchgen tagged PAGES OUT.pdf        pages of text as an office program exports
//                                                them: a heading and paragraphs in marked
//                                                content, a link on each page, and the
//                                                structure tree over all of it
//   pdftool-benchgen untagged PAGES OUT.pdf      the same pages without the structure tree
//   pdftool-benchgen chapters PAGES OUT.pdf      a report of text pages with bookmarks: a
//                                                chapter every 20 pages, a section every 5
//   pdftool-benchgen scans DOCUMENTS OUT.pdf     a scanner's batch: documents of two scanned
//                                                pages, each followed by a blank separator
//                                                sheet (grey paper with its noise)
//   pdftool-benchgen invoice NUMBER FONT.ttf OUT.pdf
//                                                a one-page invoice as billing systems write
//                                                them: the same logo and the same embedded
//                                                font in every one, a text of its own

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A stream of `data` as it stands, with no filter named. The entries of `dict` are copied one by
// one onto the dictionary the new stream already has, so `dict` adds to that dictionary instead of
// taking its place.
QPDFObjectHandle stream(QPDF& pdf, const std::string& data, const std::string& dict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf, data);
    QPDFObjectHandle d = QPDFObjectHandle::parse(&pdf, dict);
    for (const auto& key : d.getKeys())
        s.getDict().replaceKey(key, d.getKey(key));
    return s;
}

std::string deflate(const std::string& data) {
    Pl_Buffer out("out");
    Pl_Flate flate("flate", &out, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The compressor holds bytes back until it is finished, and the buffer gives up its content
    // only after the finish has been passed on to it, so this comes before the buffer is taken.
    flate.finish();
    auto buffer = out.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A grey image of 8-bit `pixels`, Flate-compressed.
QPDFObjectHandle greyImage(QPDF& pdf, const std::string& pixels, int width, int height) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf);
    // The bytes go in compressed already, so the filter has to be named with them or a reader
    // would take them for raw pixels. The null stands for no decode parameters. Raw `pixels` must
    // hold width times height bytes, one for each pixel.
    s.replaceStreamData(deflate(pixels), QPDFObjectHandle::newName("/FlateDecode"),
                        QPDFObjectHandle::newNull());
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    return s;
}

// A grey image of about `kb` KiB of noise, Flate-compressed (noise does not compress).
QPDFObjectHandle image(QPDF& pdf, int kb, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on
    // every run and machine, and input files made twice can be compared.
    std::mt19937 random(seed);
    const int side = 32;
    // With 32 bytes to a row, one KiB is 32 rows: 40 KiB make an image 32 wide and 1280 high,
    // 40960 bytes before compression. The odd shape does not matter, as the page's matrix
    // stretches it.
    const int rows = kb * 1024 / side;
    std::string pixels(static_cast<size_t>(side * rows), '\0');
    for (char& c : pixels)
        c = static_cast<char>(random() & 0xFF);
    return greyImage(pdf, pixels, side, rows);
}

// A page scanned at about 77 dpi, grey: paper of 230 to 237 with its noise, and unless
// `blank`, lines of dark marks as text makes them.
QPDFObjectHandle scan(QPDF& pdf, unsigned seed, bool blank) {
    // The paper's noise is drawn before the marks, from one generator, so a sheet depends on
    // nothing but its seed and `blank`. A blank sheet still has noise: its pixels are near white
    // but not all equal.
    std::mt19937 random(seed);
    const int width = 640, height = 828;
    std::string pixels(static_cast<size_t>(width * height), '\0');
    for (char& c : pixels)
        c = static_cast<char>(230 + (random() & 7));
    // `blank` is tested in the loop's condition, so a separator sheet gets no line at all.
    // Otherwise the tops run from 80 to 704 in steps of 24, which makes 27 lines, the last ending
    // well above the bottom edge.
    for (int top = 80; !blank && top < height - 100; top += 24) {
        for (int left = 60; left < width - 80;) {
            // Words are 20 to 69 pixels wide with a gap of 8. One that starts close to the right
            // margin is clipped at column 580 by the loop below, so no write leaves its row.
            const int word = 20 + static_cast<int>(random() % 50);
            for (int y = top; y < top + 10; ++y)
                for (int x = left; x < std::min(left + word, width - 60); ++x)
                    pixels[static_cast<size_t>(y * width + x)] =
                        static_cast<char>(40 + (random() & 15));
            left += word + 8;
        }
    }
    return greyImage(pdf, pixels, width, height);
}

// Twelve lines of text, different on each page through the page number. The ' operator moves down
// by the leading of 14 before it shows its string, so the first line stands at 726, not 740, and
// the last at 572. The page's resources must name a font /F1.
std::string textContent(int page) {
    std::string content = "BT /F1 11 Tf 72 740 Td 14 TL\n";
    for (int line = 0; line < 12; ++line)
        content += "(Page " + std::to_string(page) + ", line " + std::to_string(line) +
                   ": the quick brown fox jumps over the lazy dog.) '\n";
    return content + "ET\n";
}

// The page is made an indirect object before it is returned, because annotations, bookmarks and
// structure elements refer to it. It is not in the document yet: the caller adds it. `resources`
// may be a dictionary of the page's own or an indirect one that several pages share.
QPDFObjectHandle page(QPDF& pdf, QPDFObjectHandle resources, const std::string& content) {
    QPDFObjectHandle p = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    p.replaceKey("/Resources", resources);
    p.replaceKey("/Contents", stream(pdf, content, "<< >>"));
    return pdf.makeIndirectObject(p);
}

// A heading and eleven paragraphs, each line in marked content of its own (ids 0 to 11).
std::string markedContent(int page) {
    std::string content;
    for (int line = 0; line < 12; ++line) {
        content += std::string(line == 0 ? "/H1" : "/P") + " <</MCID " + std::to_string(line) +
                   ">> BDC BT /F1 11 Tf 72 " + std::to_string(740 - 14 * line) + " Td (Page " +
                   std::to_string(page) + ", line " + std::to_string(line) +
                   ": the quick brown fox jumps over the lazy dog.) Tj ET EMC\n";
    }
    return content;
}

// Pages as `tagged` describes them; the tree only when `withTree`.
void taggedPages(QPDF& pdf, QPDFObjectHandle resources, int pages, bool withTree) {
    using H = QPDFObjectHandle;
    // Made even without `withTree`, but then nothing in the document refers to it, and the writer
    // writes what can be reached from the trailer, so the untagged file does not contain it.
    H root = pdf.makeIndirectObject(H::parse("<< /Type /StructTreeRoot >>"));
    H document = pdf.makeIndirectObject(H::parse("<< /Type /StructElem /S /Document /K [] >>"));
    document.replaceKey("/P", root);
    root.replaceKey("/K", H::newArray({document}));
    H nums = H::newArray();
    H first;
    for (int i = 1; i <= pages; ++i) {
        H p = page(pdf, resources, markedContent(i));
        pdf.addPage(p, false);
        // The first page is remembered as the target of every link, so the link on page 7 leads to
        // page 1: a reference from each later page to another page.
        if (!first.isInitialized())
            first = p;
        H link = pdf.makeIndirectObject(
            H::parse("<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Border [0 0 0] >>"));
        link.replaceKey("/Dest", H::newArray({first, H::newName("/Fit")}));
        p.replaceKey("/Annots", H::newArray({link}));
        // Content and link are in place by now, so the tagged and untagged files differ by the
        // structure alone and the difference in their timings is the tree's.
        if (!withTree)
            continue;
        H onPage = H::newArray();
        H lastParagraph;
        for (int line = 0; line < 12; ++line) {
            H e = pdf.makeIndirectObject(H::parse("<< /Type /StructElem >>"));
            e.replaceKey("/S", H::newName(line == 0 ? "/Heading1" : "/P"));
            e.replaceKey("/P", document);
            e.replaceKey("/Pg", p);
            // The element's content is the marked content with this id on the page named by /Pg;
            // both are needed, as the ids repeat from page to page.
            e.replaceKey("/K", H::newArray({H::newInteger(line)}));
            // getKey hands back a handle to the same array, so the append changes the document
            // element itself. In the end it has twelve children for each page, all in one flat
            // list.
            document.getKey("/K").appendItem(e);
            // The position in this array must equal the marked content id, since that is how the
            // parent tree is read: id 5 leads to the sixth entry.
            onPage.appendItem(e);
            lastParagraph = e;
        }
        H linkElement = pdf.makeIndirectObject(H::parse("<< /Type /StructElem /S /Link >>"));
        // The link is a child of the page's last paragraph, whose /K becomes [11, link element]: a
        // piece of content and an element side by side.
        linkElement.replaceKey("/P", lastParagraph);
        linkElement.replaceKey("/Pg", p);
        // An annotation is not marked content and has no id, so its element points to the object
        // itself through an object reference.
        H objr = H::parse("<< /Type /OBJR >>");
        objr.replaceKey("/Obj", link);
        linkElement.replaceKey("/K", H::newArray({objr}));
        lastParagraph.getKey("/K").appendItem(linkElement);
        // Each page takes two keys of the parent tree, an even one for its content and the next
        // for its link: page 3 has 4 and 5. They are appended in this order because a number
        // tree's keys must ascend.
        p.replaceKey("/StructParents", H::newInteger(2 * (i - 1)));
        link.replaceKey("/StructParent", H::newInteger(2 * (i - 1) + 1));
        nums.appendItem(H::newInteger(2 * (i - 1)));
        // The value under a page's key is an array with one element for each id, while the value
        // under the link's key is the element itself.
        nums.appendItem(pdf.makeIndirectObject(onPage));
        nums.appendItem(H::newInteger(2 * (i - 1) + 1));
        nums.appendItem(linkElement);
    }
    if (!withTree)
        return;
    root.replaceKey("/ParentTree", H::newDictionary({{"/Nums", nums}}));
    // The first key not in use: three pages take 0 to 5, so 6 comes next.
    root.replaceKey("/ParentTreeNextKey", H::newInteger(2 * pages));
    // The headings' elements are of type /Heading1, a name outside the standard ones, as office
    // programs write them; the map tells readers to take it as /H1.
    root.replaceKey("/RoleMap", H::parse("<< /Heading1 /H1 >>"));
    pdf.getRoot().replaceKey("/StructTreeRoot", root);
    pdf.getRoot().replaceKey("/MarkInfo", H::parse("<< /Marked true >>"));
    pdf.getRoot().replaceKey("/Lang", H::newString("ja-JP"));
}

// Content streams, built raw above, are compressed here. Without object streams every object is
// written on its own in the file, so the many small dictionaries are not packed together.
void save(QPDF& pdf, const char* path) {
    QPDFWriter writer(pdf, path);
    writer.setCompressStreams(true);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    QPDF pdf;
    // Gives the document its catalog and an empty page tree, so it has to precede the first
    // makeIndirectObject and addPage.
    pdf.emptyPDF();
    // One font object for the whole file, made for every kind. Where no page refers to it, as with
    // the scans and invoices, it is not written.
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    // A new dictionary at each call, holding a reference to the one font. A caller can add images
    // to its copy without changing another page's.
    auto fontResources = [&] {
        QPDFObjectHandle r = QPDFObjectHandle::parse("<< /Font << >> >>");
        r.getKey("/Font").replaceKey("/F1", font);
        return r;
    };
    // A kind is taken only with its exact number of arguments; anything else falls through to the
    // usage text. A count that is not a number reads as 0 and makes a file without pages.
    if (kind == "text" && argc == 4) {
        const int pages = std::atoi(argv[2]);
        for (int i = 1; i <= pages; ++i)
            pdf.addPage(page(pdf, fontResources(), textContent(i)), false);
        save(pdf, argv[3]);
    } else if (kind == "images" && argc == 5) {
        const int pages = std::atoi(argv[2]), kb = std::atoi(argv[3]);
        for (int i = 1; i <= pages; ++i) {
            QPDFObjectHandle r = fontResources();
            r.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
            // The page number is the seed, so no two pages have the same picture and nothing is
            // gained by looking for duplicates among them.
            r.getKey("/XObject").replaceKey("/Im0", image(pdf, kb, static_cast<unsigned>(i)));
            pdf.addPage(page(pdf, r, textContent(i) + "q 400 0 0 400 100 100 cm /Im0 Do Q\n"),
                        false);
        }
        save(pdf, argv[4]);
    } else if (kind == "shared" && argc == 6) {
        const int pages = std::atoi(argv[2]), images = std::atoi(argv[3]), kb = std::atoi(argv[4]);
        QPDFObjectHandle r = fontResources();
        r.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        // All images go in before the dictionary becomes a shared object, so each page can reach
        // every one of them though it draws just one. A single page cut out with its resources
        // untouched would carry them all.
        for (int k = 0; k < images; ++k)
            r.getKey("/XObject")
                .replaceKey("/Im" + std::to_string(k),
                            image(pdf, kb, static_cast<unsigned>(k + 1000)));
        QPDFObjectHandle shared = pdf.makeIndirectObject(r);
        // Pages take the images in turn: with 3 images, pages 1 to 4 draw /Im1, /Im2, /Im0 and
        // /Im1. IMAGES has to be at least 1 for the remainder to exist.
        for (int i = 1; i <= pages; ++i)
            pdf.addPage(page(pdf, shared,
                             textContent(i) + "q 400 0 0 400 100 100 cm /Im" +
                                 std::to_string(i % images) + " Do Q\n"),
                        false);
        save(pdf, argv[5]);
    } else if (kind == "fields" && argc == 4) {
        const int pages = std::atoi(argv[2]);
        // Type, name, value and default appearance stand here once and the widgets inherit them,
        // so a widget without its parent would be no complete field.
        QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /FT /Tx /T (applicant) /V (Yamada Hanako) /DA (/F1 10 Tf 0 g) /Kids [] >>"));
        for (int i = 1; i <= pages; ++i) {
            QPDFObjectHandle p = page(pdf, fontResources(), textContent(i));
            // The appearance is a stream of its own for each widget, with its own resources, since
            // a form does not rely on the page's font names.
            QPDFObjectHandle look =
                stream(pdf, "/Tx BMC BT /F1 10 Tf 2 4 Td (Yamada Hanako) Tj ET EMC",
                       "<< /Type /XObject /Subtype /Form /BBox [0 0 200 16] >>");
            look.getDict().replaceKey("/Resources", fontResources());
            QPDFObjectHandle widget = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Widget /Rect [372 760 572 776] /F 4 /AP << >> >>"));
            widget.getKey("/AP").replaceKey("/N", look);
            // Widget, field and page are linked in both directions. From one page the field is
            // reached through /Parent, and through its /Kids every other widget and, by /P, every
            // other page.
            widget.replaceKey("/Parent", field);
            widget.replaceKey("/P", p);
            p.replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
            field.getKey("/Kids").appendItem(widget);
            pdf.addPage(p, false);
        }
        // /DR supplies the font that /F1 in the default appearance stands for when a viewer draws
        // the value anew.
        QPDFObjectHandle form =
            QPDFObjectHandle::parse("<< /Fields [] /DA (/F1 10 Tf 0 g) /DR << /Font << >> >> >>");
        form.getKey("/Fields").appendItem(field);
        form.getKey("/DR").getKey("/Font").replaceKey("/F1", font);
        pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(form));
        save(pdf, argv[3]);
    } else if (kind == "chapters" && argc == 4) {
        const int pages = std::atoi(argv[2]);
        // Kept in page order, so that a bookmark's page, counted from 0, is an index into it. All
        // pages exist before the first bookmark is made.
        std::vector<QPDFObjectHandle> all;
        for (int i = 1; i <= pages; ++i) {
            all.push_back(page(pdf, fontResources(), textContent(i)));
            pdf.addPage(all.back(), false);
        }
        using H = QPDFObjectHandle;
        H outlines = pdf.makeIndirectObject(H::parse("<< /Type /Outlines >>"));
        // Siblings under `parent`, each leading to its page, linked both ways.
        const auto chain = [&](H parent, const std::vector<std::pair<std::string, int>>& items) {
            std::vector<H> made;
            for (const auto& [title, at] : items) {
                H item = pdf.makeIndirectObject(H::newDictionary());
                item.replaceKey("/Title", H::newUnicodeString(title));
                item.replaceKey("/Parent", parent);
                item.replaceKey("/Dest",
                                H::newArray({all[static_cast<size_t>(at)], H::newName("/Fit")}));
                if (!made.empty()) {
                    made.back().replaceKey("/Next", item);
                    item.replaceKey("/Prev", made.back());
                }
                made.push_back(item);
            }
            // Without items the parent is left as it was, with no /First or /Last, and stays a
            // plain entry without children.
            if (!made.empty()) {
                parent.replaceKey("/First", made.front());
                parent.replaceKey("/Last", made.back());
                parent.replaceKey("/Count", H::newInteger(static_cast<long long>(made.size())));
            }
            return made;
        };
        std::vector<std::pair<std::string, int>> chapters;
        // Chapters start at pages 0, 20, 40 and so on, counted from 0; a last chapter may be
        // shorter. 45 pages give three, the third with 5 pages.
        for (int at = 0; at < pages; at += 20)
            chapters.emplace_back("第" + std::to_string(at / 20 + 1) + "章", at);
        const std::vector<H> made = chain(outlines, chapters);
        for (size_t c = 0; c < made.size(); ++c) {
            std::vector<std::pair<std::string, int>> sections;
            // Sections stop at the chapter's end or the document's, whichever comes first: of 45
            // pages, chapter 2 has sections at 20, 25, 30 and 35, chapter 3 just one at 40. The
            // section at 25 is titled "2.2 節".
            for (int at = chapters[c].second; at < std::min(pages, chapters[c].second + 20);
                 at += 5)
                sections.emplace_back(std::to_string(c + 1) + "." +
                                          std::to_string((at - chapters[c].second) / 5 + 1) + " 節",
                                      at);
            chain(made[c], sections);
        }
        pdf.getRoot().replaceKey("/Outlines", outlines);
        save(pdf, argv[3]);
    } else if ((kind == "tagged" || kind == "untagged") && argc == 4) {
        taggedPages(pdf, fontResources(), std::atoi(argv[2]), kind == "tagged");
        save(pdf, argv[3]);
    } else if (kind == "scans" && argc == 4) {
        const int documents = std::atoi(argv[2]);
        // Sheets go in threes: remainders 0 and 1 are a document's pages, 2 is the separator. Two
        // documents make six sheets, blank at the third and sixth. Seeds differ by sheet, so even
        // the separators have different noise.
        for (int sheet = 0; sheet < documents * 3; ++sheet) {
            QPDFObjectHandle r = QPDFObjectHandle::parse("<< /XObject << >> >>");
            r.getKey("/XObject")
                .replaceKey("/Scan", scan(pdf, static_cast<unsigned>(sheet + 1), sheet % 3 == 2));
            // An image fills the unit square, so this matrix stretches the scan over the whole 612
            // by 792 page. There is no text, hence resources without a font.
            pdf.addPage(page(pdf, r, "q 612 0 0 792 0 0 cm /Scan Do Q\n"), false);
        }
        save(pdf, argv[3]);
    } else if (kind == "invoice" && argc == 5) {
        const int number = std::atoi(argv[2]);
        std::ifstream in(argv[3], std::ios::binary);
        const std::string ttf((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        // A file that cannot be opened reads as empty too, so one test covers both cases, before
        // anything is written.
        if (ttf.empty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 2;
        }
        QPDFObjectHandle file = stream(pdf, ttf, "<< >>");
        // The raw font is replaced by its compressed form under the same object. /Length1 below is
        // therefore the size before compression, which a reader of an embedded TrueType font
        // expects there.
        file.replaceStreamData(deflate(ttf), QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
        file.getDict().replaceKey("/Length1",
                                  QPDFObjectHandle::newInteger(static_cast<long long>(ttf.size())));
        QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 "
            "1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>"));
        descriptor.replaceKey("/FontFile2", file);
        QPDFObjectHandle embedded = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
            "/Encoding /WinAnsiEncoding >>"));
        embedded.replaceKey("/FontDescriptor", descriptor);
        // One width for each character from 32 to 126, which is 95 entries; the count must follow
        // /FirstChar and /LastChar.
        embedded.replaceKey("/Widths", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(
                                           95, QPDFObjectHandle::newInteger(600))));
        QPDFObjectHandle r = QPDFObjectHandle::parse("<< /Font << >> /XObject << >> >>");
        r.getKey("/Font").replaceKey("/F1", embedded);
        r.getKey("/XObject").replaceKey("/Logo", image(pdf, 40, 7));  // same seed: same logo
        std::string content = "q 120 0 0 60 420 700 cm /Logo Do Q\nBT /F1 10 Tf 72 640 Td 14 TL\n";
        // Amounts are computed, not random, so a number always gives the same invoice: invoice 12,
        // item 3 is (444 + 33) % 1000 = 477 yen.
        for (int line = 0; line < 20; ++line)
            content += "(Invoice " + std::to_string(number) + ", item " + std::to_string(line) +
                       ": " + std::to_string((number * 37 + line * 11) % 1000) + " yen) '\n";
        pdf.addPage(page(pdf, r, content + "ET\n"), false);
        save(pdf, argv[4]);
    } else {
        std::fputs(
            "usage: pdftool-benchgen text PAGES OUT | images PAGES KB OUT |"
            " shared PAGES IMAGES KB OUT | fields PAGES OUT | tagged PAGES OUT |"
            " untagged PAGES OUT | chapters PAGES OUT | scans DOCUMENTS OUT |"
            " invoice NUMBER FONT.ttf OUT\n",
            stderr);
        return 2;
    }
    return 0;
}
