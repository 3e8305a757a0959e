// The names of the fonts a PDF embeds as subsets, as the PDF format has them: QPdfWriter tags
// the subset's name (ABCDEF+Name) in its font descriptor alone, and readers (pdffonts among them)
// then take the font for a whole one. Done with qpdf, which rewrites the file's cross-references.
#pragma once

#include <QByteArray>
#include <QString>

// Gives each Type 0 font of pdf, and its descendant font, the tagged name of its descriptor.
// False with problem when pdf cannot be read or written.
bool NameFontSubsets(QByteArray& pdf, QString& problem);
