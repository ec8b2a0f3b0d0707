// Starts a program that emscripten built for node as qemu-user starts a
// foreign one: node run_under_node.js [-0 name] program.js arguments...
// Emscripten's start-up code takes argument 0 from process.argv[1], so the
// program sees name there when given, its own path otherwise.
'use strict';
const path = require('path');

const words = process.argv.slice(2);
let name = null;
if (words[0] === '-0' && words.length >= 3) {
  name = words[1];
  words.splice(0, 2);
}
if (words.length === 0) {
  process.stderr.write('usage: node run_under_node.js [-0 name] program.js [arguments...]\n');
  process.exit(2);
}
const program = path.resolve(words[0]);
process.argv = [process.argv[0], name ?? words[0], ...words.slice(1)];
require(program);
