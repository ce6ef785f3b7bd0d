#include "farm/SlurmScript.h"

#include <cstdio>

namespace filmsim::farm {

std::string shellQuote(std::string_view text)
{
    bool control = false;
    for (char c : text)
        control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (!control) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'')
                out += "'\\''";
            else
                out.push_back(c);
        }
        return out + "'";
    }
    std::string out = "$'";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(u));
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

std::string sbatchQuote(std::string_view text, std::string& error)
{
    error.clear();
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            error = "has a control character or line break, which no #SBATCH line can hold";
            return {};
        }
        if (c == '\\' || c == '%') {
            error = std::string("has a ") + (c == '%' ? "%" : "backslash") +
                    ", which Slurm reads as part of a file name pattern";
            return {};
        }
    }
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\\\"";
        else
            out.push_back(c);
    }
    return out + "\"";
}

namespace {

std::string words(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& w : list)
        out += " " + w;
    return out;
}

// The #SBATCH lines and the start of the body that every script shares.
std::string header(const JobSettings& s, const std::string& name, const std::string& array, const std::string& log,
                   const std::string& about)
{
    std::string out = "#!/bin/bash\n" + about;
    out += "#SBATCH --job-name=" + name + "\n";
    if (!array.empty())
        out += "#SBATCH --array=" + array + "\n";
    out += "#SBATCH --cpus-per-task=" + std::to_string(s.cpusPerTask) + "\n";
    if (!s.partition.empty())
        out += "#SBATCH --partition=" + s.partition + "\n";
    if (!s.timeLimit.empty())
        out += "#SBATCH --time=" + s.timeLimit + "\n";
    // The folder is checked and quoted; the name's % patterns are Slurm's.
    std::string ignored;
    std::string folder = sbatchQuote(s.logFolder, ignored);
    folder.pop_back();
    out += "#SBATCH --output=" + folder + "/" + log + "\"\n";
    out += "set -eu\n";
    out += "cd -- " + shellQuote(s.workFolder) + "\n";
    return out;
}

const char* kThreads = " --threads \"${SLURM_CPUS_PER_TASK:-1}\"";

}  // namespace

std::string segmentRecord(const VideoJob& job)
{
    std::string out = "filmsim farm segments\n" + job.input + "\n" + job.output + "\n" + std::to_string(job.chunk) + "\n";
    for (int64_t t : job.starts)
        out += std::to_string(t) + " ";
    out += "\n";
    for (const std::string& w : job.passOn)
        out += w + "\n";
    return out;
}

int taskCount(const SequenceJob& job)
{
    const int frames = job.last - job.first + 1;
    return (frames + job.chunk - 1) / job.chunk;
}

std::string sequenceScript(const JobSettings& s, const SequenceJob& job)
{
    const int tasks = taskCount(job);
    const std::string about = "# filmsim farm slurm: frames " + std::to_string(job.first) + "-" +
                              std::to_string(job.last) + " in " + std::to_string(tasks) + " tasks of up to " +
                              std::to_string(job.chunk) + " frames.\n# Submit with: sbatch THIS-FILE\n";
    std::string out = header(s, s.jobName, "0-" + std::to_string(tasks - 1), s.jobName + "-%A_%a.log", about);
    out += "first=$((" + std::to_string(job.first) + " + SLURM_ARRAY_TASK_ID * " + std::to_string(job.chunk) + "))\n";
    out += "last=$((first + " + std::to_string(job.chunk - 1) + "))\n";
    out += "if [ \"$last\" -gt " + std::to_string(job.last) + " ]; then last=" + std::to_string(job.last) + "; fi\n";
    out += "exec " + shellQuote(s.filmsim) + " render " + shellQuote(job.input) + " " + shellQuote(job.output) +
           " --frames \"$first-$last\" --skip-existing" + kThreads + words(job.passOn) + "\n";
    return out;
}

std::string segmentScript(const JobSettings& s, const VideoJob& job)
{
    const size_t tasks = job.starts.size();
    const std::string about = "# filmsim farm slurm: the video in " + std::to_string(tasks) +
                              " segments; the join runs after them.\n";
    std::string out = header(s, s.jobName, "0-" + std::to_string(tasks - 1), s.jobName + "-%A_%a.log", about);
    out += "starts=(";
    for (size_t i = 0; i < tasks; ++i)
        out += (i > 0 ? " " : "") + std::to_string(job.starts[i]);
    out += ")\nsegments=(\n";
    for (const std::string& seg : job.segments)
        out += "  " + shellQuote(seg) + "\n";
    out += ")\n";
    out += "i=$SLURM_ARRAY_TASK_ID\n";
    out += "end=end\n";
    out += "if [ $((i + 1)) -lt ${#starts[@]} ]; then end=${starts[$((i + 1))]}; fi\n";
    out += "exec " + shellQuote(s.filmsim) + " video " + shellQuote(job.input) +
           " \"${segments[$i]}\" --segment \"${starts[$i]}:$end\" --segment-first $((i * " +
           std::to_string(job.chunk) + ")) --skip-existing" + kThreads + words(job.passOn) +
           "\n";
    return out;
}

std::string joinScript(const JobSettings& s, const VideoJob& job)
{
    JobSettings one = s;
    one.cpusPerTask = 1;
    const std::string name = s.jobName + "-join";
    std::string out = header(one, name, "", name + "-%j.log",
                             "# filmsim farm slurm: joins the segments into the output, with the source's audio.\n");
    out += shellQuote(s.filmsim) + " video " + shellQuote(job.input) + " " + shellQuote(job.output);
    for (const std::string& seg : job.segments)
        out += " \\\n  --join " + shellQuote(seg);
    out += job.overwrite ? " \\\n  --overwrite\n" : "\n";
    out += "rm -f --";
    for (const std::string& seg : job.segments)
        out += " \\\n  " + shellQuote(seg);
    out += " \\\n  " + shellQuote(job.recordFile);
    out += "\nrmdir -- " + shellQuote(job.segmentFolder) + "\n";
    return out;
}

std::string videoSubmitScript(const JobSettings& s, const VideoJob& job)
{
    std::string out = "#!/bin/bash\n"
                      "# filmsim farm slurm: submits the segments of the video as a job array and the\n"
                      "# join after it. Run with: bash THIS-FILE\n"
                      "set -eu\n";
    out += "array=$(sbatch --parsable <<'FILMSIM_SEGMENTS'\n" + segmentScript(s, job) + "FILMSIM_SEGMENTS\n)\n";
    out += "array=${array%%;*}\n";
    out += "join=$(sbatch --parsable --dependency=afterok:\"$array\" <<'FILMSIM_JOIN'\n" + joinScript(s, job) +
           "FILMSIM_JOIN\n)\n";
    out += "echo \"submitted job $array (segments) and job ${join%%;*} (join)\"\n";
    return out;
}

}  // namespace filmsim::farm
