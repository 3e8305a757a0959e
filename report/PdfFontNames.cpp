// Tags the names of the embedded font subsets through qpdf.
#include "PdfFontNames.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

namespace {

namespace Msg {
QString NotNamed(const char* what) {
    return QStringLiteral("无法写出回执的 PDF（字体名）：%1").arg(QString::fromLocal8Bit(what));
}
} // namespace Msg

// A subset's tag: six capital letters and a plus sign.
bool Tagged(const std::string& name) {
    // "/ABCDEF+Name": the slash of a PDF name comes first.
    if (name.size() < 9 || name[7] != '+') {
        return false;
    }
    for (std::size_t i = 1; i < 7; ++i) {
        if (name[i] < 'A' || name[i] > 'Z') {
            return false;
        }
    }
    return true;
}

} // namespace

bool NameFontSubsets(QByteArray& pdf, QString& problem) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("receipt.pdf", pdf.constData(),
                                   static_cast<std::size_t>(pdf.size()));
        for (QPDFObjectHandle font : document.getAllObjects()) {
            if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0")) {
                continue;
            }
            QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
            if (!descendants.isArray() || descendants.getArrayNItems() != 1) {
                continue;
            }
            QPDFObjectHandle descendant = descendants.getArrayItem(0);
            QPDFObjectHandle name = descendant.getKey("/FontDescriptor").getKey("/FontName");
            if (!name.isName() || !Tagged(name.getName())) {
                continue;
            }
            font.replaceKey("/BaseFont", name);
            descendant.replaceKey("/BaseFont", name);
        }
        QPDFWriter writer(document);
        writer.setOutputMemory();
        // The streams as QPdfWriter compressed them: nothing is decoded or compressed again.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        pdf = QByteArray(reinterpret_cast<const char*>(written->getBuffer()),
                         static_cast<qsizetype>(written->getSize()));
        return true;
    } catch (const std::exception& failure) {
        problem = Msg::NotNamed(failure.what());
        return false;
    }
}
