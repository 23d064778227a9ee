// Resolves FTL texts with the reference Fluent packages and prints the results as JSON, for the
// localisation tests to compare with their own parser and resolver.
//
// Input (a JSON file named on the command line): {"cases": [{"name", "locale", "ftl", "args":
// [ {name: value, ...}, ... ]}]}. Output: {name: {"junk": count, "ids": [...], "results":
// {id: [text per argument set]}}}, where ids are the message ids and "id.attribute" keys of the
// entries that parse, in order.
import { readFileSync } from "node:fs";
import { FluentParser } from "@fluent/syntax";
import { FluentBundle, FluentResource } from "@fluent/bundle";

const job = JSON.parse(readFileSync(process.argv[2], "utf8"));
const parser = new FluentParser({ withSpans: false });
const output = {};

for (const c of job.cases) {
  const ast = parser.parse(c.ftl);
  const ids = [];
  let junk = 0;
  for (const entry of ast.body) {
    if (entry.type === "Junk") junk++;
    if (entry.type !== "Message") continue;
    if (entry.value) ids.push(entry.id.name);
    for (const attribute of entry.attributes) ids.push(`${entry.id.name}.${attribute.id.name}`);
  }
  const bundle = new FluentBundle(c.peer_locale ?? c.locale);
  bundle.addResource(new FluentResource(c.ftl));
  const results = {};
  for (const id of ids) {
    const [messageId, attribute] = id.split(".");
    const message = bundle.getMessage(messageId);
    const pattern = message && (attribute ? message.attributes[attribute] : message.value);
    results[id] = c.args.map((args) => {
      if (!pattern) return "<missing>";
      const errors = [];
      return bundle.formatPattern(pattern, args, errors);
    });
  }
  output[c.name] = { junk, ids, results };
}
process.stdout.write(JSON.stringify(output));
