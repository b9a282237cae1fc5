#include "core/LocaleMgr.h"

QString t(const QString& AText) {
    QString s = AText;
    s.replace(QChar(0x00A4), QStringLiteral("\r\n"));
    return s;
}
