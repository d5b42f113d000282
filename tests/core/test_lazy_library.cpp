/*
 * Checks that optional libraries are opened at run time and that a failure is logged and not
 * fatal. Two tests ask a LazyLibrary for symbols and read back the log file that logTo has set up.
 * The third reads the built program's ELF file and makes sure that none of those libraries is
 * among the ones the loader must find at start.
 */
#include "LazyLibrary.h"
#include "Logger.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <cstring>

#include <elf.h>

namespace {

// A missing log reads as empty, so the checks on its text fail in the normal way.
QByteArray logOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void logTo(const QString &path)
{
    LogConfig c;
    c.level = 0;
    c.path = path.toLocal8Bit().toStdString();
    Logger::setConfig(c);
}

// The libraries a 64-bit ELF program names to be loaded with it (DT_NEEDED).
QStringList neededLibraries(const QString &program)
{
    QFile f(program);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = f.readAll();
    const char *data = image.constData();
    const auto size = static_cast<std::size_t>(image.size());
    // The length is checked before the header is touched. A 32-bit file is refused because its
    // structures have another layout. The caller cannot tell an empty result from a failed read
    // and has to check for a library it knows is needed.
    if (size < sizeof(Elf64_Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0 || data[EI_CLASS] != ELFCLASS64)
        return {};
    Elf64_Ehdr header;
    // Copied and not cast, since nothing guarantees that a structure inside the byte array is
    // suitably aligned.
    std::memcpy(&header, data, sizeof header);
    // An index beyond the file yields a zeroed header, whose type is not SHT_DYNAMIC, so the loop
    // below passes over it.
    auto section = [&](int i) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + static_cast<std::size_t>(i) * sizeof(Elf64_Shdr);
        if (at + sizeof s <= size)
            std::memcpy(&s, data + at, sizeof s);
        return s;
    };
    QStringList needed;
    for (int i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_offset + dynamic.sh_size > size)
            continue;
        // For a dynamic section, sh_link is the index of the string table that holds its names.
        const Elf64_Shdr strings = section(static_cast<int>(dynamic.sh_link));
        for (std::size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, data + at, sizeof entry);
            // DT_NULL ends the array; the section may have unused entries after it.
            if (entry.d_tag == DT_NULL)
                break;
            // The value is an offset into the string table: with the table at 1000 and a value of
            // 27, the name starts at byte 1027 and runs to its zero byte.
            if (entry.d_tag == DT_NEEDED && strings.sh_offset + entry.d_un.d_val < size)
                needed << QString::fromLatin1(data + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

} // namespace

class TestLazyLibrary : public QObject
{
    Q_OBJECT

private slots:
    void missingLibraryFailsLoggedOnce();
    void missingFunctionIsLogged();
    void clientLinksNoneOfThem_data();
    void clientLinksNoneOfThem();
};

void TestLazyLibrary::missingLibraryFailsLoggedOnce()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString log = ws.filePath(QStringLiteral("log.log"));
    logTo(log);
    LazyLibrary library(QStringLiteral("vintrel-no-such-library"), QStringLiteral("0.8"), "[Test]");
    QVERIFY(!library.isLoaded());
    QCOMPARE(library.symbol("anything"), nullptr);
    // Another name is asked for on purpose: the failure belongs to the library, not to the symbol,
    // so it adds no second line.
    QCOMPARE(library.symbol("anything_else"), nullptr);
    // One line, which names the library, however often it is asked for.
    const QByteArray text = logOf(log);
    QCOMPARE(text.count("could not be loaded"), 1);
    QVERIFY2(text.contains("[ERROR]") && text.contains("[Test] libvintrel-no-such-library could not be loaded"),
             text.constData());

    // A module of the program's own is named by its path.
    const QString module = ws.filePath(QStringLiteral("vintrel_no_such_module"));
    // Given as a path, the name appears in the log unchanged, without the lib prefix seen above.
    LazyLibrary own(module, QString(), "[Test]");
    QCOMPARE(own.symbol("anything"), nullptr);
    const QByteArray withModule = logOf(log);
    QVERIFY2(withModule.contains("[Test] " + module.toUtf8() + " could not be loaded"), withModule.constData());
}

void TestLazyLibrary::missingFunctionIsLogged()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString log = ws.filePath(QStringLiteral("log.log"));
    logTo(log);
    // zlib is there wherever Qt is.
    LazyLibrary library(QStringLiteral("z"), 1, "[Test]");
    QVERIFY(library.isLoaded());
    QVERIFY(library.symbol("zlibVersion") != nullptr);
    // The library stays usable; the missing function gives null and a log line of its own.
    QCOMPARE(library.symbol("vintrel_no_such_function"), nullptr);
    const QByteArray text = logOf(log);
    QVERIFY2(text.contains("[Test] libz has no vintrel_no_such_function"), text.constData());
    // A symbol that is found leaves no trace in the log.
    QVERIFY(!text.contains("zlibVersion"));
}

void TestLazyLibrary::clientLinksNoneOfThem_data()
{
    QTest::addColumn<QString>("library");
    // Opened on first use: none of them is loaded with the program
    // (cpp-httplib, and the TLS libraries with it, by the program's own
    // HTTP module).
    for (const char *name : {"libcurl", "libmpv", "libpcap", "libxcb", "libcpp-httplib", "libssl", "libcrypto"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLazyLibrary::clientLinksNoneOfThem()
{
    QFETCH(QString, library);
    const QStringList needed = neededLibraries(QStringLiteral(VINTREL_BIN_DIR "/vintrel"));
    // The program was read: Qt is among what it needs.
    QVERIFY2(needed.contains(QStringLiteral("libQt5Core.so.5")), qPrintable(needed.join(QLatin1Char(' '))));
    // The added .so keeps the match to whole names: libssl matches libssl.so.3 but would not match
    // libssl3.so. Only direct dependencies are seen, not what those libraries load in turn.
    for (const QString &name : needed)
        QVERIFY2(!name.startsWith(library + QLatin1String(".so")), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestLazyLibrary)
#include "test_lazy_library.moc"
