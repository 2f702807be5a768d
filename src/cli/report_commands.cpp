// The reports of the open project, written to a file in one of the export formats.
#include "cli/report_commands.h"

#include "platform/files.h"
#include "reports/export.h"
#include "reports/render/qt_font_metrics.h"
#include "reports/render/report_painter.h"
#include "validate/system_error_report.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>

#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace cli {

int writeReport(CommandContext& cmd)
{
    // system-errors is the only report name accepted; anything else is a usage error, raised
    // before a project is required.
    if (cmd.argument(0) != "system-errors")
        throw CliError{kUsage, cmd.state.format("Unknown report %s.", cmd.argument(0))};
    const std::string format = *cmd.args.format;
    static const std::map<std::string, reports::ExportFormat> kFormats{
        {"txt", reports::ExportFormat::Text}, {"csv", reports::ExportFormat::Csv},
        {"html", reports::ExportFormat::Html}};
    // pdf is absent from kFormats because it takes its own path below; both checks come before
    // requireProject.
    if (format != "pdf" && !kFormats.count(format))
        throw CliError{kUsage, cmd.state.format("Unknown format %s: use pdf, txt, csv or html.", format)};
    cmd.requireProject();
    // Made absolute so the message and the file entry in the result carry the full path.
    const fs::path file = fs::absolute(fs::path(*cmd.args.output));

    const int count = cmd.runValidation();
    cmd.out.result()["findings"] = count;
    // No findings means no file is written: the result records written as false and the command
    // still returns kOk.
    if (count == 0) {
        cmd.out.message(cmd.state.Translate("No Data to Report"));
        cmd.out.result()["written"] = false;
        return kOk;
    }
    const std::string printedAt =
        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
    validate::TSystemErrorReport report(cmd.session, cmd.state);

    // Made in memory, then written beside the target and renamed over it: a
    // failure leaves no part of a report.
    std::string bytes;
    // PDF is laid out with a default QFont's metrics and rendered by pdfBytes; the other formats
    // lay out with FixedFontMetrics and stream through exportReport.
    if (format == "pdf") {
        const QFont font;
        const reports::LaidOutReport laid = report.layout(reports::QtFontMetrics(font), printedAt);
        bytes = reports::pdfBytes(laid, font).toStdString();
    } else {
        const reports::FixedFontMetrics metrics;
        const reports::LaidOutReport laid = report.layout(metrics, printedAt);
        std::ostringstream out;
        reports::exportReport(laid, kFormats.at(format), out);
        bytes = out.str();
    }
    std::error_code ec;
    try {
        // A directory at the target is raised as a FileError so it reaches the same catch as write
        // failures; any std::exception there becomes one "Could not write" message.
        if (fs::is_directory(file, ec))
            throw platform::FileError(platform::FileStep::Write, file, std::make_error_code(std::errc::is_a_directory));
        platform::Files::writeFile(file, bytes);
    } catch (const std::exception&) {
        cmd.fail(cmd.state.format("Could not write the file %s.", file.string()));
    }
    cmd.out.message(cmd.state.format("The report was written to %s.", file.string()));
    cmd.out.result()["written"] = true;
    cmd.out.result()["file"] = qs(file.string());
    return kOk;
}

} // namespace cli
