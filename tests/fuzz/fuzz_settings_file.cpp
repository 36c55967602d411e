// The settings file as the user, another version of the program or a full disk may leave it: any bytes.
// The load takes it or stops at a value of the wrong type with the message for that value; what it takes is
// what the file holds, and every setting the file does not hold keeps its default.

#include "FuzzSupport.h"
#include "shell/ProgramConfig.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

using FuzzSupport::Require;

QTemporaryDir* Home = nullptr;

QString ConfFile()
{
    return Home->path() + QStringLiteral("/Orvath/Fennick.conf");
}

// QSettings reads a file again only when its size or time changed: every input gets a time of its own.
void WriteConf(const uint8_t* data, size_t size)
{
    static time_t version = 1000000000;
    const QByteArray path = QFile::encodeName(ConfFile());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Require(fd >= 0, "the settings file cannot be written");
    for (size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, data + written, size - written);
        Require(n > 0, "the settings file cannot be written");
        written += size_t(n);
    }
    const timespec times[2] = {{++version, 0}, {version, 0}};
    Require(::futimens(fd, times) == 0, "the settings file's time cannot be set");
    ::close(fd);
}

QString Told(const char* fault, const QString& name)
{
    return QString::fromLatin1(fault).arg(name) + QStringLiteral("\nSettings file: ") +
           QDir::toNativeSeparators(ConfFile());
}

} // namespace

// A stored "@Variant(...)" is read by Qt's QDataStream, which trusts the lengths in its bytes and asks for as
// much memory at once (13 GB for a pen's dash pattern, 8 GB for a list). Qt copes when it gets none, and what
// it gets it never touches: the program reads such a file at 19 MB and refuses the value for its type. Under
// ASan every byte asked for costs shadow memory and time, so here such an allocation fails, as it would on a
// machine without that memory; the memory a value really uses still counts (-rss_limit_mb).
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::StartGuiApplication(argc, argv);
    // In memory where there is such a folder: the file is written anew for every input.
    Home = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/fennick-fuzz-XXXXXX"))
                                                     : new QTemporaryDir;
    Require(Home->isValid() && QDir(Home->path()).mkpath(QStringLiteral("Orvath/system")),
            "no folder for the settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home->path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       Home->path() + QStringLiteral("/Orvath/system"));
    std::atexit([] { delete Home; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteConf(data, size);
    QString fault;
    try {
        TProgramConfig::Load();
    } catch (const EProgramConfigError& e) {
        fault = QString::fromUtf8(e.what());
    }

    // The same file read on its own.
    QSettings file(ConfFile(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Options"));
    const bool anyOption = !file.childKeys().isEmpty();
    bool faultFound = false;
    for (const TSettingDef& setting : ProgramSettingsTable) {
        const QString name = setting.Name();
        if (!anyOption || !file.contains(name)) {
            if (fault.isEmpty())
                Require(setting.Get(ProgramSettings) == setting.DefaultValue(), "a setting the file lacks changed");
            continue;
        }
        const TStoredSetting read = ConvertStoredSetting(setting.Kind(), file.value(name));
        if (read.Fault) {
            Require(!fault.isEmpty(), "a value of the wrong type was taken");
            faultFound = faultFound || fault == Told(read.Fault, name);
            continue;
        }
        if (!fault.isEmpty())
            continue;
        TProgramSettings expected;
        setting.Set(expected, read.Value);
        Require(setting.Get(ProgramSettings) == setting.Get(expected), "a setting differs from the file's value");
    }
    Require(fault.isEmpty() || faultFound, "the message names no value of the wrong type");
    return 0;
}
