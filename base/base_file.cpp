#include "base_file.h"

namespace orvant {

// Placeholder until the file format lands.
Status LoadBase(const QString &fileName, BaseDocument &)
{
    return Status::failure(QStringLiteral("Cannot open file %1").arg(fileName));
}

Status LoadBaseFromBytes(const QByteArray &, BaseDocument &)
{
    return Status::failure(QStringLiteral("Stream read error"));
}

Status SaveBase(const QString &fileName, const BaseDocument &)
{
    return Status::failure(QStringLiteral("Cannot create file %1").arg(fileName));
}

Status SaveBaseToBytes(const BaseDocument &, QByteArray *)
{
    return Status::failure(QStringLiteral("Failed to Save Stream"));
}

} // namespace orvant
