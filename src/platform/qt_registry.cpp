/*
 * Keeps settings in the Windows registry, or elsewhere in an INI file named registry under the
 * ostrel organisation, and opens a fresh QSettings for every call. A key becomes a group path with
 * slashes in place of backslashes, and a value lives at key/name. Values are numbers or strings.
 * INI files lose types, so on them digit text reads back as a number.
 */
#include "platform/qt_registry.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace platform {

namespace {

QString groupOf(const std::string& key)
{
    QString k = QString::fromStdString(key);
    // For example "Software\\Ostrel\\" becomes "Software/Ostrel", the form QSettings groups use.
    k.replace('\\', '/');
    while (k.endsWith('/'))
        k.chop(1);
    return k;
}

std::unique_ptr<QSettings> open(Hive hive)
{
#ifdef Q_OS_WIN
    const char* root = hive == Hive::Machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    return std::make_unique<QSettings>(QString::fromLatin1(root), QSettings::NativeFormat);
#else
    auto scope = hive == Hive::Machine ? QSettings::SystemScope : QSettings::UserScope;
    return std::make_unique<QSettings>(QSettings::IniFormat, scope, QStringLiteral("ostrel"),
                                       QStringLiteral("registry"));
#endif
}

} // namespace

bool QtRegistry::openKey(Hive hive, const std::string& key, bool create)
{
    auto s = open(hive);
    QString g = groupOf(key);
    s->beginGroup(g);
    // A group counts as present only when it holds values or subgroups.
    bool exists = !s->childKeys().isEmpty() || !s->childGroups().isEmpty();
    s->endGroup();
    if (exists)
        return true;
    if (!create)
        return false;
    // An INI file has no empty sections: the key comes into being with its first value.
    return s->isWritable();
}

std::optional<RegistryValue> QtRegistry::readValue(Hive hive, const std::string& key, const std::string& name)
{
    auto s = open(hive);
    QString path = groupOf(key) + '/' + QString::fromStdString(name);
    if (!s->contains(path))
        return std::nullopt;
    QVariant v = s->value(path);
    // Numbers from the native registry come back typed; anything else is read as text.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt)
        return RegistryValue(std::int64_t(v.toLongLong()));
    QString text = v.toString();
#ifndef Q_OS_WIN
    // INI files keep no types; a value written as a number reads back as digits.
    bool ok = false;
    qlonglong n = text.toLongLong(&ok);
    // "-12" reads as -12, while " 12", "+12" and "12x" stay text.
    if (ok && text.trimmed() == text && !text.isEmpty() && (text.at(0).isDigit() || text.at(0) == '-'))
        return RegistryValue(std::int64_t(n));
#endif
    return RegistryValue(text.toStdString());
}

void QtRegistry::writeValue(Hive hive, const std::string& key, const std::string& name, const RegistryValue& value)
{
    auto s = open(hive);
    QString path = groupOf(key) + '/' + QString::fromStdString(name);
    if (std::holds_alternative<std::int64_t>(value))
        s->setValue(path, qlonglong(std::get<std::int64_t>(value)));
    else
        s->setValue(path, QString::fromStdString(std::get<std::string>(value)));
    // sync() writes at once, so a failure to store is reported here instead of being lost.
    s->sync();
    if (s->status() != QSettings::NoError || !s->isWritable())
        throw std::runtime_error("Cannot write setting " + name + " to " + s->fileName().toStdString());
}

} // namespace platform
