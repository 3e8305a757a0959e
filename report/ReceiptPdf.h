// The receipt as an A4 PDF (Qt Gui's QPdfWriter): the orders, the stations and time span, the
// totals, a table of every lock (its header again on each page it runs onto), each station's
// last entry with the command that checks it, and "第 N 页，共 M 页" on every page. The Chinese
// text is drawn in a font loaded by path and embedded as a subset, so it shows on any machine.
#pragma once

#include "Receipt.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The font files the receipt is drawn in, the first one present: Debian's fonts-wqy-microhei,
// else fonts-wqy-zenhei (both TrueType collections with a proportional and a monospaced face).
QStringList ReceiptFontFiles();

// Renders receipt into pdf (the whole file's bytes). Needs a QGuiApplication. False with problem
// (no font file, a font that does not load, a PDF that cannot be made).
bool RenderReceiptPdf(const TReceipt& receipt, QByteArray& pdf, QString& problem);
