// Runs python3 on the text in a scratch folder of its own: the script and the
// text as files, so that no shell quoting can change either.
#include "support/json_lines.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/file_helpers.h"
#include "support/scratch.h"

namespace {

// The members of each object as parse_json_lines gives them; a duplicate
// member, a line that is no object or a value of another type fails.
constexpr const char* PARSER = R"(import base64, json, sys

class Members(list):
    pass

def members(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        sys.exit("a member is named twice: %s" % names)
    return Members(pairs)

data = sys.stdin.buffer.read()
if data and not data.endswith(b"\n"):
    sys.exit("the last line has no line end")
shown = []
for number, line in enumerate(data.split(b"\n")[:-1], 1):
    pairs = json.loads(line.decode("utf-8"), object_pairs_hook=members)
    if not isinstance(pairs, Members):
        sys.exit("line %d is no object" % number)
    fields = []
    for name, value in pairs:
        if name.endswith("_base64"):
            text = base64.b64decode(value, validate=True)
        elif value is None or isinstance(value, bool):
            text = json.dumps(value).encode()
        elif isinstance(value, int):
            text = str(value).encode()
        elif isinstance(value, str):
            text = value.encode("utf-8")
        else:
            sys.exit("line %d: %s holds %r" % (number, name, value))
        fields.append(name.encode() + b"=" + text)
    shown.append(b" | ".join(fields) + b"\n")
sys.stdout.buffer.write(b"".join(shown))
)";

}  // namespace

ParsedLines parse_json_lines(const std::string& text)
{
    const std::string folder = make_scratch_dir("zmk-json");
    write_file(folder + "/parse.py", PARSER);
    write_file(folder + "/lines.json", text);
    const std::string command = "cd '" + folder + "' && python3 parse.py <lines.json >members.txt 2>errors.txt";
    const int status = std::system(command.c_str());
    ParsedLines parsed{WIFEXITED(status) && WEXITSTATUS(status) == 0, read_file(folder + "/members.txt"),
                       read_file(folder + "/errors.txt")};
    remove_tree(folder);
    return parsed;
}
