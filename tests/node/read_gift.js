// Reads a GIFT file with an independent GIFT reader (gift-pegjs) and prints what it sees as
// JSON on standard output; a file it cannot read exits 1 with the reader's message.
'use strict';
const fs = require('fs');
const path = require('path');
const parser = require(path.join(__dirname, 'node_modules', 'gift-pegjs'));

const text = fs.readFileSync(process.argv[2], 'utf8');
try {
  process.stdout.write(JSON.stringify(parser.parse(text), null, 1));
} catch (error) {
  process.stderr.write(String(error.message) + '\n');
  process.exit(1);
}
