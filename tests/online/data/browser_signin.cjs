// Drives the system's chromium through the fake account service's login page, as a person
// would: type the e-mail, press Continue, land on Corvane's callback page. Prints one JSON line.
//
//   node browser_signin.cjs LOGIN_URL EMAIL     (CORVANE_NODE_MODULES: where playwright-core is)
const path = require('path');
const { chromium } = require(path.join(process.env.CORVANE_NODE_MODULES, 'playwright-core'));

(async () => {
  const [url, email] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Root in a container: chromium's sandbox needs user namespaces it may not have.
    args: ['--no-sandbox'],
  });
  const result = {};
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.fill('#email', email);
    await Promise.all([page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/callback\?/), page.click('#continue')]);
    await page.waitForSelector('h1');
    result.heading = await page.textContent('h1');
    result.callback = page.url().replace(/\?.*$/, '');
  } catch (error) {
    result.error = String(error);
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(result));
})();
